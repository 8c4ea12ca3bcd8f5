// A small menu over two packages, written field by field:
//
// "Common" (menus/common.vlb): a button area "Btn"; a list row "Row" (a
// plain area) with a shared background and two cloned button instances
// that are each other's left and right neighbours; the string table
// "Strings" ("Title", "Row").
//
// "Menu" (menus/menu.vlb): the page "Inner" with a button "Ok"; the page
// "Main" with two rows shown through links marked for duplication (labels
// "Row" from Common's table, and "Nope", which no table has), a page
// instance "Sub" showing "Inner" (focus bindings "Ok" and "Gone", the
// latter missing), a button instance "Wrong" linked to the plain row area,
// a parameter "Pick" naming Row2; generic objects "TheRow" (Row1) and
// "Lost" (an element that does not exist).
#pragma once

#include "package_bytes.h"

namespace velumtest {

inline std::vector<unsigned char> CommonPackageBytes() {
  PackageBytes b;
  b.Header({"Area", "Button", "RectShape", "ButtonInstance", "NoTimingStrategy"}).Counts();
  b.Name("Common").U32(0).I16(640).I16(480).I16(0).I16(0);
  b.U32(0).U32(0);          // materials, textures
  b.U32(0).U32(0).U32(0);   // substitutes, external fonts, families
  b.U32(2);                 // areas
  // Button "Btn": one rectangle, six state frames.
  b.U8(2).Caller("Btn").I32(20).I32(0).I32(1);
  b.U8(3).ElementStart("Face", false).RectShapeState(0, 40, 0, 20, 0xFF808080u).Bool(false).Bool(true).I32(0);
  b.I16(0).I16(40).I16(0).I16(20);
  for (int i = 0; i < 6; ++i) b.I32(i);
  // Area "Row": a shared background and two cloned buttons.
  b.U8(1).Caller("Row").I32(10).I32(0).I32(3);
  b.U8(3).ElementStart("Back", false).RectShapeState(0, 200, 0, 24, 0xFF202020u).Bool(false).Bool(true).I32(0);
  const struct {
    const char* name;
    std::int16_t x;
    std::uint8_t direction;
    const char* neighbour;
  } hits[] = {{"Hit", 10, 3, "Hit2"}, {"Hit2", 60, 2, "Hit"}};
  for (const auto& hit : hits) {
    b.U8(4).ElementStart(hit.name, true).ScaleState(hit.x, 2);
    b.Bool(false).String16("A").Bool(false).Bool(true).Link(5, "Btn", nullptr, false).U32(0);
    b.U32(1).U8(255).U8(hit.direction).Name(hit.neighbour).Bool(true);
  }
  b.I16(0).I16(200).I16(0).I16(24);
  // String table, no generic objects, no default material.
  b.Bool(true).Name("Strings").I32(2).Name("Title").String16("Menu").Name("Row").String16("Row");
  b.Bool(false).String8("");
  return b.Get();
}

inline std::vector<unsigned char> MenuPackageBytes() {
  PackageBytes b;
  b.Header({"Page", "AreaInstance", "PageInstance", "ButtonInstance", "NoTimingStrategy", "Element"}).Counts();
  b.Name("Menu").U32(0).I16(640).I16(480).I16(0).I16(0);
  b.U32(0).U32(0).U32(0).U32(0).U32(0);
  b.U32(2);
  // Page "Inner": one button of Common's.
  b.U8(1).Caller("Inner").I32(10).I32(0).I32(1);
  b.U8(4).ElementStart("Ok", false).ScaleState(20, 20);
  b.Bool(false).String16("OK").Bool(false).Bool(true).Link(5, "Btn", "Common", false).U32(0);
  b.U32(0).Bool(true);
  b.I16(0).I16(100).I16(0).I16(60).U32(0).Bool(false);
  // Page "Main", with a parameter naming Row2.
  b.U8(1).Name("Main").U32(1).Name("Pick").U32(18).FullLink(6, {"Menu", "Main", "Row2"}).Bool(false);
  b.I32(10).I32(0).I32(4);
  const struct {
    const char* name;
    std::int16_t y;
    const char* label;
  } rows[] = {{"Row1", 100, "Row"}, {"Row2", 130, "Nope"}};
  for (const auto& row : rows) {
    b.U8(2).ElementStart(row.name, false).ScaleState(0, row.y);
    b.Bool(true).Name("Strings").Name(row.label).Bool(false).Bool(true).Link(5, "Row", "Common", true).U32(0);
  }
  b.U8(3).ElementStart("Sub", false).ScaleState(300, 100);
  b.Bool(false).String16("").Bool(false).Bool(true).Link(5, "Inner", nullptr, false).U32(0);
  b.U32(2).U8(255).U8(1).Name("Ok").U8(0).U8(0).Name("Gone");
  b.U32(0).Bool(true);
  b.U8(4).ElementStart("Wrong", false).ScaleState(300, 300);
  b.Bool(false).String16("X").Bool(false).Bool(true).Link(5, "Row", "Common", false).U32(0);
  b.U32(0).Bool(true);
  b.I16(0).I16(640).I16(0).I16(480).U32(0).Bool(false);
  // No string table; two generic objects; no default material.
  b.Bool(false);
  b.Bool(true).Name("Objects").I32(2);
  b.Name("TheRow").FullLink(6, {"Menu", "Main", "Row1"});
  b.Name("Lost").FullLink(6, {"Menu", "Main", "Gone"});
  b.String8("");
  return b.Get();
}

}  // namespace velumtest
