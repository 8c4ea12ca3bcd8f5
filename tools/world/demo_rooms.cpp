/*
 * Turns the table of rooms into entries, sectors and portals. For each room, two meshes are cut
 * from the faces of its box, each added with an object that places it back at the room's centre,
 * and the same box becomes the sector. The doorway constants serve twice, as the holes in the
 * shells and as the portals' corners, so the two stay aligned. The free-standing wall comes last,
 * its occluder outline taken from its own mesh. A failure returns at once and leaves what was
 * already appended to `objects` and `secto`.
 */
#include "world/demo_rooms.h"

#include <cmath>

#include "world/demo_world.h"
#include "world/occ_writer.h"

namespace wtool {

namespace {

constexpr uint32_t kPortalOpen = 0x8;
constexpr uint32_t kSectorOwned = 0x1;
constexpr uint32_t kCheckerSize = 8;

// Takes a point in world space. The tolerance on y picks out faces lying in a doorway's plane;
// floor, ceiling and side wall cells have their centres at least half a cell away from it, so they
// are kept.
bool b_InDoorway(float x, float y, float z) {
  for (const float doorY : kDemoDoorY)
    if (std::fabs(y - doorY) < 1e-4f && std::fabs(x) < kDemoDoorHalfWidth && z > kDemoDoorBottom && z < kDemoDoorTop)
      return true;
  return false;
}

// One face of the room's box: the plane `axis` = `at`, cut into cells along
// the two other axes; cells whose centre is in a doorway are left out, and a
// face without cells adds nothing.
void AddFace(DemoMesh* m, const DemoRoom& room, uint32_t axis, float at) {
  // The two axes that span the face, in ascending order: y and z for axis 0, x and z for axis 1, x
  // and y for axis 2.
  const uint32_t u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
  // Rounding keeps a float quotient just under a whole number from losing a row. A side must be a
  // whole multiple of the cell, as 12 / 0.25 = 48 is, or the cells would not end at the box's
  // edge.
  const auto nu = static_cast<uint32_t>(std::lround((room.max[u] - room.min[u]) / room.cell));
  const auto nv = static_cast<uint32_t>(std::lround((room.max[v] - room.min[v]) / room.cell));
  float centre[3];
  for (uint32_t a = 0; a < 3; ++a) centre[a] = (room.min[a] + room.max[a]) / 2.0f;
  const auto point = [&](float cu, float cv, float* p) {
    p[axis] = at;
    p[u] = room.min[u] + cu * room.cell;
    p[v] = room.min[v] + cv * room.cell;
  };
  std::vector<uint16_t> cells;
  // Taken before this face's points are appended, since its indices start after those of the faces
  // already in the mesh. Indices are 16-bit; the hall's floor and ceiling need 2 x 49 x 65 = 6370
  // vertices.
  const auto base = static_cast<uint16_t>(m->points.size() / 3);
  for (uint32_t j = 0; j < nv; ++j)
    for (uint32_t i = 0; i < nu; ++i) {
      float p[3];
      point(static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f, p);
      if (b_InDoorway(p[0], p[1], p[2])) continue;
      // Corners are numbered row by row with nu + 1 in a row, so `up` is the corner one row
      // further along v. With nu = 48, cell (0, 1) starts at base + 49.
      const auto corner = static_cast<uint16_t>(base + j * (nu + 1) + i);
      const auto up = static_cast<uint16_t>(corner + nu + 1);
      cells.insert(cells.end(), {corner, static_cast<uint16_t>(corner + 1), static_cast<uint16_t>(up + 1), corner,
                                 static_cast<uint16_t>(up + 1), up});
    }
  // Both ends of the corridor are doorway all over, so they leave here before adding points that
  // no triangle would use.
  if (cells.empty()) return;
  // Every corner is written, even those inside a doorway, because the index formula above counts
  // on a full grid.
  for (uint32_t j = 0; j <= nv; ++j)
    for (uint32_t i = 0; i <= nu; ++i) {
      float p[3];
      point(static_cast<float>(i), static_cast<float>(j), p);
      m->points.insert(m->points.end(), {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]});
      // The coordinates run over the whole face, so the checker's 8 x 8 squares stretch across it
      // whatever the number of cells.
      m->uvs.insert(m->uvs.end(), {static_cast<float>(i) / static_cast<float>(nu),
                                   static_cast<float>(j) / static_cast<float>(nv)});
    }
  m->indices.insert(m->indices.end(), cells.begin(), cells.end());
}

DemoTexture Checker(const DemoRoom& room) {
  DemoTexture t;
  t.width = t.height = kCheckerSize;
  for (uint32_t y = 0; y < kCheckerSize; ++y)
    for (uint32_t x = 0; x < kCheckerSize; ++x) t.texels.push_back(((x + y) & 1) != 0 ? room.light : room.dark);
  return t;
}

// The wall: its mesh with a grey texel, and its object with the visual and
// the occluder modifier (outline = the mesh's corners).
bool AddWall(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects) {
  constexpr uint32_t kVisualType = 3, kOccluderType = 35;
  const DemoMesh mesh = DemoWallMesh();
  DemoTexture texture;
  texture.texels = {kDemoWallTexel};
  const DemoMeshKeys keys{kDemoWallKeys, kDemoWallKeys + 1, kDemoWallKeys + 2, kDemoWallKeys + 3, kDemoWallKeys + 4};
  OccValues occ;
  // The outline follows the mesh's vertex order, so reordering the wall's points changes the
  // occluder too.
  for (size_t v = 0; v < mesh.points.size() / 3; ++v)
    occ.corners.push_back({mesh.points[3 * v], mesh.points[3 * v + 1], mesh.points[3 * v + 2]});
  rec::Writer occEntry;
  WriteOcc(occEntry, occ);
  ObjectValues o;
  o.translation = {kDemoWallPosition[0], kDemoWallPosition[1], kDemoWallPosition[2]};
  o.control = kDemoObjectControl;
  // Must match the number of references given to the object's entry below, the visual and the
  // occluder.
  o.modifierCount = 2;
  rec::Writer w;
  WriteObject(w, o);
  if (!AddDemoMesh(writer, error, "wall", keys, mesh, texture) ||
      !writer.Add(MakeEntry("wall.occ", kDemoWallOccluder, occEntry.take()), error) ||
      !writer.Add(MakeEntry("wall.gao", kDemoWall, w.take(),
                            {{keys.visual, 0, kVisualType}, {kDemoWallOccluder, 0, kOccluderType}}),
                  error))
    return false;
  objects->push_back({kDemoWall, 0, 0});
  return true;
}

}  // namespace

DemoMesh DemoWallMesh() {
  const float w = kDemoWallHalfWidth, h = kDemoWallHalfHeight;
  DemoMesh m;
  m.points = {-w, 0, -h, w, 0, -h, w, 0, h, -w, 0, h};
  m.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

DemoMesh DemoRoomMesh(uint32_t room, uint32_t part) {
  DemoMesh m;
  const DemoRoom& r = kDemoRooms[room];
  for (uint32_t axis = 0; axis < 3; ++axis) {
    // Part 0 keeps only the z faces and part 1 only the others. In one mesh the hall would have
    // 36864 + 31248 = 68112 indices, over the limit of 65535 for an element.
    if ((axis == 2) != (part == 0)) continue;
    AddFace(&m, r, axis, r.min[axis]);
    AddFace(&m, r, axis, r.max[axis]);
  }
  return m;
}

bool AddDemoRooms(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects, SectoValues* secto) {
  constexpr uint32_t kVisualType = 3;
  for (uint32_t i = 0; i < 3; ++i) {
    const DemoRoom& room = kDemoRooms[i];
    for (uint32_t part = 0; part < 2; ++part) {
      const std::string name = "room" + std::to_string(i + 1) + (part == 0 ? "_floors" : "_walls");
      // Each object takes five keys in a row. The last one, the far room's walls, starts at base +
      // 25 and ends at 0x2E00002D, just before kDemoWallKeys, so another room here would run into
      // the wall's keys.
      const uint32_t key = kDemoRoomKeyBase + 5 * (2 * i + part);
      const DemoMeshKeys keys{key, key + 1, key + 2, key + 3, key + 4};
      if (!AddDemoMesh(writer, error, name, keys, DemoRoomMesh(i, part), Checker(room))) return false;
      ObjectValues o;
      // The same centre that AddFace subtracts from the points, so the shell lands back on the
      // room's box.
      o.translation = {(room.min[0] + room.max[0]) / 2, (room.min[1] + room.max[1]) / 2,
                       (room.min[2] + room.max[2]) / 2};
      o.control = kDemoObjectControl;
      o.modifierCount = 1;
      rec::Writer w;
      WriteObject(w, o);
      const uint32_t object = kDemoRoomObjects[i][part];
      if (!writer.Add(MakeEntry(name + ".gao", object, w.take(), {{keys.visual, 0, kVisualType}}), error)) return false;
      objects->push_back({object, 0, 0});
    }
    SectorValues sector;
    sector.number = room.sector;
    sector.name = "room" + std::to_string(i + 1);
    sector.flags = kSectorOwned;
    sector.min = {room.min[0], room.min[1], room.min[2]};
    sector.max = {room.max[0], room.max[1], room.max[2]};
    if (i == kDemoGridRoom) {
      sector.type = 1;
      // Cells of 4 divide the far room's 16 x 20 floor into 4 x 5.
      sector.grid[0] = sector.grid[1] = kDemoGridCell;
      sector.gridWord = 0;
    }
    secto->sectors.push_back(sector);
  }
  for (uint32_t d = 0; d < 2; ++d) {
    PortalValues p;
    p.name = "door" + std::to_string(d + 1);
    p.sectorA = kDemoRooms[d].sector;
    p.sectorB = kDemoRooms[d + 1].sector;
    p.flags = kPortalOpen;
    const float y = kDemoDoorY[d], w = kDemoDoorHalfWidth;
    // Portal corners are in world space, like the sectors' boxes, and go round the doorway from
    // its lower left.
    p.corners[0] = {-w, y, kDemoDoorBottom};
    p.corners[1] = {w, y, kDemoDoorBottom};
    p.corners[2] = {w, y, kDemoDoorTop};
    p.corners[3] = {-w, y, kDemoDoorTop};
    secto->portals.push_back(p);
  }
  return AddWall(writer, error, objects);
}

}  // namespace wtool
