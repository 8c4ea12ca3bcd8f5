// animclip: turns dense poses into a compressed clip, or a joint list into
// an evaluator skeleton.
//
//   animclip clip <poses.txt> <out.clip> [inner frames per chunk]
//   animclip skeleton <joints.txt> <out.skel>
//
// poses.txt: "rate R joints J users U frames N", then for each frame, for
// each joint ten numbers (rotation x y z w, translation x y z, scale x y z),
// then the frame's U user values.
// joints.txt: "joints J users U", then per joint a name and ten numbers as
// above, then per user channel its node name, name and flags.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "anim/anim_clip_writer.h"

namespace {

bool ReadJoint(std::istream& in, animclip::Joint& j) {
  for (float& v : j.rot) in >> v;
  for (float& v : j.trans) in >> v;
  for (float& v : j.scale) in >> v;
  return static_cast<bool>(in);
}

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int Usage() {
  std::fprintf(stderr, "usage: animclip clip <poses.txt> <out.clip> [chunk] | animclip skeleton <joints.txt> <out.skel>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string mode = argv[1];
  std::ifstream in(argv[2]);
  if (!in) {
    std::fprintf(stderr, "animclip: cannot read %s\n", argv[2]);
    return 1;
  }
  std::string word;
  if (mode == "clip") {
    animclip::DenseClip clip;
    uint32_t frames = 0;
    in >> word >> clip.rate >> word >> clip.jointCount >> word >> clip.userCount >> word >> frames;
    if (!in || frames > 65535 || clip.jointCount > 65535 || clip.userCount > 65535) {
      std::fprintf(stderr, "animclip: %s: bad header\n", argv[2]);
      return 1;
    }
    clip.frames.resize(frames);
    clip.users.resize(frames);
    for (uint32_t f = 0; f < frames; ++f) {
      clip.frames[f].resize(clip.jointCount);
      for (animclip::Joint& j : clip.frames[f])
        if (!ReadJoint(in, j)) {
          std::fprintf(stderr, "animclip: %s: frame %u cut short\n", argv[2], f);
          return 1;
        }
      clip.users[f].resize(clip.userCount);
      for (float& v : clip.users[f]) in >> v;
    }
    animclip::ClipOptions options;
    if (argc > 4) options.chunkFrames = static_cast<uint32_t>(std::stoul(argv[4]));
    std::string error;
    const std::vector<uint8_t> bytes = animclip::WriteClip(clip, options, &error);
    if (bytes.empty()) {
      std::fprintf(stderr, "animclip: %s\n", error.c_str());
      return 1;
    }
    return Save(argv[3], bytes) ? 0 : 1;
  }
  if (mode == "skeleton") {
    uint32_t joints = 0, users = 0;
    in >> word >> joints >> word >> users;
    if (!in || joints > 65535 || users > 65535) {
      std::fprintf(stderr, "animclip: %s: bad header\n", argv[2]);
      return 1;
    }
    std::vector<animclip::SkeletonJoint> list(joints);
    for (animclip::SkeletonJoint& j : list)
      if (!(in >> j.name) || !ReadJoint(in, j.pose)) {
        std::fprintf(stderr, "animclip: %s: joint list cut short\n", argv[2]);
        return 1;
      }
    std::vector<animclip::UserChannel> channels(users);
    for (animclip::UserChannel& u : channels) {
      unsigned flags = 0;
      in >> u.node >> u.name >> flags;
      u.flags = static_cast<uint8_t>(flags);
    }
    if (!in) {
      std::fprintf(stderr, "animclip: %s: user channels cut short\n", argv[2]);
      return 1;
    }
    return Save(argv[3], animclip::WriteSkeleton(list, channels)) ? 0 : 1;
  }
  return Usage();
}
