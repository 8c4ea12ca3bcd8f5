// Clear, Present and its sinks (the device's store, PNG files, a window),
// the leak census at device release, and calls from several threads.

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_folder.h"
#include "gfx_test_support.h"
#include "platform/window/window.h"

namespace {

using namespace gfx;
using gfxtest::DeviceTest;

using GfxClear = DeviceTest;
using GfxPresent = DeviceTest;
using GfxCensus = DeviceTest;
using GfxThreads = DeviceTest;

// A half-open rectangle: left and top belong to it, right and bottom do not, so {0, 0, 0, 0}
// contains no pixel and stands for a clear that touches nothing.
struct Area {
  i32 left, top, right, bottom;
  bool Contains(u32 x, u32 y) const {
    return static_cast<i32>(x) >= left && static_cast<i32>(x) < right && static_cast<i32>(y) >= top &&
           static_cast<i32>(y) < bottom;
  }
};

// Clears three surfaces of two sizes at once and compares each pixel with the area worked out by
// hand in the table. The first target is read through a copy into system memory, the second target
// and the depth surface straight through the trace.
TEST_F(GfxClear, ClearIsClippedToViewportAndScissorOnTwoTargetsAndTheDepthSurface) {
  Texture* first = nullptr;
  Texture* second = nullptr;
  Texture* readBack = nullptr;
  Surface* depth = nullptr;
  ASSERT_EQ(mpo_Device->CreateTexture(16, 16, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, &first, nullptr),
            Ok);
  // Narrower and taller than the first target. The largest cleared area ends at row 16, so rows 16
  // to 23 of this surface must stay zero in each case.
  ASSERT_EQ(mpo_Device->CreateTexture(8, 24, 1, Usage::RenderTarget, Format::R5G6B5, Pool::Default, &second, nullptr),
            Ok);
  ASSERT_EQ(mpo_Device->CreateTexture(16, 16, 1, 0, Format::A8R8G8B8, Pool::SystemMem, &readBack, nullptr), Ok);
  ASSERT_EQ(mpo_Device->CreateDepthStencilSurface(16, 16, Format::D24S8, 0, 0, 1, &depth, nullptr), Ok);
  Surface* firstLevel = nullptr;
  Surface* secondLevel = nullptr;
  Surface* readBackLevel = nullptr;
  ASSERT_EQ(first->GetSurfaceLevel(0, &firstLevel), Ok);
  ASSERT_EQ(second->GetSurfaceLevel(0, &secondLevel), Ok);
  ASSERT_EQ(readBack->GetSurfaceLevel(0, &readBackLevel), Ok);
  ASSERT_EQ(mpo_Device->SetRenderTarget(0, firstLevel), Ok);
  ASSERT_EQ(mpo_Device->SetRenderTarget(1, secondLevel), Ok);
  ASSERT_EQ(mpo_Device->SetDepthStencilSurface(depth), Ok);

  struct Case {
    const char* what;
    Viewport viewport;
    Rect scissor;
    bool scissorOn;
    Area cleared;  // in target coordinates, before each surface's own size
  };
  // The viewport is x, y, width, height and a depth range; the scissor is left, top, right,
  // bottom. Viewport {2, 2, 10, 10} covers 2 to 12 both ways, and with scissor {4, 0, 16, 6}
  // leaves {4, 2, 12, 6}. The second case sets a 1x1 scissor with the test off, which must not
  // count, and a depth range of 0.5 to 0.5, which must not alter the cleared depth.
  const Case cases[] = {
      {"whole target", {0, 0, 16, 16, 0, 1}, {0, 0, 16, 16}, false, {0, 0, 16, 16}},
      {"viewport", {2, 2, 10, 10, 0.5f, 0.5f}, {0, 0, 1, 1}, false, {2, 2, 12, 12}},
      {"viewport and scissor", {2, 2, 10, 10, 0, 1}, {4, 0, 16, 6}, true, {4, 2, 12, 6}},
      {"scissor apart from the viewport", {0, 0, 8, 8, 0, 1}, {12, 12, 16, 16}, true, {0, 0, 0, 0}},
  };
  const Viewport whole{0, 0, 16, 16, 0, 1};
  const u32 all = Clear::Target | Clear::ZBuffer | Clear::Stencil;
  for (const Case& c : cases) {
    // The scissor test goes off and the viewport back to full size before the background clear.
    // Otherwise the clip of the previous case would also limit this clear and leave old pixels
    // behind.
    ASSERT_EQ(mpo_Device->SetRenderState(RS::ScissorTestEnable, 0), Ok);
    ASSERT_EQ(mpo_Device->SetViewport(&whole), Ok);
    ASSERT_EQ(mpo_Device->Clear(0, nullptr, all, 0x00000000, 1.0f, 0), Ok);
    ASSERT_EQ(mpo_Device->SetViewport(&c.viewport), Ok);
    ASSERT_EQ(mpo_Device->SetScissorRect(&c.scissor), Ok);
    ASSERT_EQ(mpo_Device->SetRenderState(RS::ScissorTestEnable, c.scissorOn ? 1 : 0), Ok);
    ASSERT_EQ(mpo_Device->Clear(0, nullptr, all, 0xFF00FF00, 0.25f, 7), Ok);

    ASSERT_EQ(mpo_Device->GetRenderTargetData(firstLevel, readBackLevel), Ok);
    const SurfaceImage firstImage = Trace().readSurface(readBackLevel);
    const SurfaceImage secondImage = Trace().readSurface(secondLevel);
    const SurfaceImage depthImage = Trace().readSurface(depth);
    // The loop spans the union of the surfaces, 16 wide and 24 high. The checks on y and x below
    // keep each read inside its own image.
    for (u32 y = 0; y < 24; ++y) {
      for (u32 x = 0; x < 16; ++x) {
        const bool inside = c.cleared.Contains(x, y);
        if (y < 16) {
          ASSERT_EQ(firstImage.pixel(x, y), inside ? 0xFF00FF00u : 0u) << c.what << " first " << x << ", " << y;
          // Depth sits in the upper 24 bits and stencil in the low byte: 0.25 x 0xFFFFFF is
          // 4194303.75, which rounds to 0x400000, and stencil 7 makes 0x40000007. The background
          // is depth 1 with stencil 0, 0xFFFFFF00.
          ASSERT_EQ(depthImage.pixel(x, y), inside ? 0x40000007u : 0xFFFFFF00u)
              << c.what << " depth " << x << ", " << y;
        }
        if (x < 8) {
          ASSERT_EQ(secondImage.pixel(x, y), inside ? 0x07E0u : 0u) << c.what << " second " << x << ", " << y;
        }
      }
    }
  }
  // Depth alone keeps the stencil, stencil alone the depth.
  ASSERT_EQ(mpo_Device->SetRenderState(RS::ScissorTestEnable, 0), Ok);
  ASSERT_EQ(mpo_Device->SetViewport(&whole), Ok);
  ASSERT_EQ(mpo_Device->Clear(0, nullptr, all, 0, 1.0f, 0x3C), Ok);
  // The stencil argument is 0 here but its flag is missing, so the 0x3C of the clear before must
  // survive.
  ASSERT_EQ(mpo_Device->Clear(0, nullptr, Clear::ZBuffer, 0, 0.0f, 0), Ok);
  EXPECT_EQ(Trace().readSurface(depth).pixel(3, 3), 0x0000003Cu);
  // The stencil value is cut to its 8 bits, 0x1FF to 0xFF. The depth argument of 1.0 is not
  // applied, so depth stays at the 0 of the previous clear.
  ASSERT_EQ(mpo_Device->Clear(0, nullptr, Clear::Stencil, 0, 1.0f, 0x1FF), Ok);
  EXPECT_EQ(Trace().readSurface(depth).pixel(3, 3), 0x000000FFu);

  // Refused clears.
  const Rect rect{0, 0, 4, 4};
  EXPECT_EQ(mpo_Device->Clear(1, &rect, Clear::Target, 0, 1.0f, 0), InvalidCall);  // rectangles unsupported
  // A clear needs at least one flag, only known flags, and a depth no greater than 1.
  EXPECT_EQ(mpo_Device->Clear(0, nullptr, 0, 0, 1.0f, 0), InvalidCall);
  EXPECT_EQ(mpo_Device->Clear(0, nullptr, 8, 0, 1.0f, 0), InvalidCall);
  EXPECT_EQ(mpo_Device->Clear(0, nullptr, Clear::ZBuffer, 0, 1.5f, 0), InvalidCall);
  Surface* shallow = nullptr;
  ASSERT_EQ(mpo_Device->CreateDepthStencilSurface(16, 16, Format::D16, 0, 0, 1, &shallow, nullptr), Ok);
  ASSERT_EQ(mpo_Device->SetDepthStencilSurface(shallow), Ok);
  EXPECT_EQ(mpo_Device->Clear(0, nullptr, Clear::Stencil, 0, 1.0f, 0), InvalidCall);  // D16 has no stencil
  EXPECT_EQ(mpo_Device->Clear(0, nullptr, Clear::ZBuffer, 0, 0.5f, 0), Ok);
  // 0.5 x 65535 is 32767.5, which rounds up to 0x8000.
  EXPECT_EQ(Trace().readSurface(shallow).pixel(0, 0), 0x8000u);
  ASSERT_EQ(mpo_Device->SetDepthStencilSurface(nullptr), Ok);
  EXPECT_EQ(mpo_Device->Clear(0, nullptr, Clear::ZBuffer, 0, 1.0f, 0), InvalidCall);  // no depth surface

  Surface* back = nullptr;
  ASSERT_EQ(mpo_Device->GetBackBuffer(0, 0, 0, &back), Ok);
  // Slot 0 gets the back buffer because it does not accept null, as the resource tests check; slot
  // 1 can simply be emptied. After this the device no longer holds the two textures, and the
  // releases below leave nothing for the leak check in TearDown.
  ASSERT_EQ(mpo_Device->SetRenderTarget(0, back), Ok);
  ASSERT_EQ(mpo_Device->SetRenderTarget(1, nullptr), Ok);
  for (Object* object : std::initializer_list<Object*>{back, shallow, firstLevel, secondLevel, readBackLevel, depth,
                                                       first, second, readBack}) {
    object->Release();
  }
}

// Reads an 8-bit RGB picture.
bool b_ReadPng(const std::string& path, u32* width, u32* height, std::vector<u8>* rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // A file that cannot be opened or is no PNG returns here, before any of the outputs is changed.
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  // The format has to be set before the size is taken, because PNG_IMAGE_SIZE depends on it.
  // libpng then converts whatever the file holds to three bytes per pixel.
  image.format = PNG_FORMAT_RGB;
  rgb->resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows, so pixel i starts at byte 3 x i, which the
  // callers rely on.
  const bool read = png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
  *width = image.width;
  *height = image.height;
  return read;
}

TEST_F(GfxPresent, AClearPresentsAsAPngOfThatColour) {
  zemtest::TempFolder folder("gfx-png");
  ASSERT_FALSE(folder.Path().empty());
  DeviceConfig config = gfxtest::RecordingConfig();
  config.dumpFolder = folder.Path();
  // Replaces the device made by SetUp, so the present below is the first of its device.
  Create(config);
  ASSERT_EQ(mpo_Device->Clear(0, nullptr, Clear::Target, 0xFF336699, 1.0f, 0), Ok);
  ASSERT_EQ(mpo_Device->Present(nullptr, nullptr, 0, nullptr), Ok);

  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::path(files[0]).extension(), ".png");
  u32 width = 0, height = 0;
  std::vector<u8> rgb;
  ASSERT_TRUE(b_ReadPng(files[0], &width, &height, &rgb));
  ASSERT_EQ(width, 32u);
  ASSERT_EQ(height, 32u);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    ASSERT_EQ(rgb[i], 0x33) << i / 3;
    ASSERT_EQ(rgb[i + 1], 0x66) << i / 3;
    ASSERT_EQ(rgb[i + 2], 0x99) << i / 3;
  }
  // Window handle 0 in Present means the device's own window, which WindowedParameters sets to 1,
  // and pictures are looked up by window.
  const std::optional<PresentedImage> shown = Trace().presented(1);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->width, 32u);
  EXPECT_EQ(shown->presentNumber, 1u);
  EXPECT_EQ(shown->at(31, 31), 0xFF336699u);  // X8R8G8B8 shows opaque
}

// ZEM_GFX_SCREENSHOT names the file the n-th present (ZEM_GFX_SCREENSHOT_FRAME,
// the first when unset or not a number from 1) writes; no other present
// writes it.
TEST_F(GfxPresent, TheScreenshotIsThePictureOfTheAskedPresent) {
  zemtest::TempFolder folder("gfx-shot");
  ASSERT_FALSE(folder.Path().empty());
  const std::string path = folder.Path() + "/shot.png";
  struct Case {
    const char* frame;  // null: unset
    u32 expected;
  };
  // "2x" starts with a digit but is not a number as a whole, so it falls back to 1 just like 0 and
  // the unset variable.
  for (const Case& c : {Case{"3", 3}, Case{nullptr, 1}, Case{"0", 1}, Case{"2x", 1}}) {
    ::setenv("ZEM_GFX_SCREENSHOT", path.c_str(), 1);
    if (c.frame != nullptr)
      ::setenv("ZEM_GFX_SCREENSHOT_FRAME", c.frame, 1);
    else
      ::unsetenv("ZEM_GFX_SCREENSHOT_FRAME");
    // The configuration is read while the variables are set, and they are removed straight after,
    // so later tests in this process do not see them.
    const DeviceConfig fromEnvironment = ConfigFromEnvironment();
    ::unsetenv("ZEM_GFX_SCREENSHOT");
    ::unsetenv("ZEM_GFX_SCREENSHOT_FRAME");
    EXPECT_EQ(fromEnvironment.screenshotPath, path);
    EXPECT_EQ(fromEnvironment.screenshotFrame, c.expected) << (c.frame != nullptr ? c.frame : "unset");
  }

  DeviceConfig config = gfxtest::RecordingConfig();
  config.screenshotPath = path;
  config.screenshotFrame = 2;
  Create(config);
  // Present n clears to colour n: only the second is written.
  const u32 colours[3] = {0xFF102030, 0xFF336699, 0xFF405060};
  // The third present matters as much as the second: if later presents wrote the file again, it
  // would hold 0x405060.
  for (u32 colour : colours) {
    ASSERT_EQ(mpo_Device->Clear(0, nullptr, Clear::Target, colour, 1.0f, 0), Ok);
    ASSERT_EQ(mpo_Device->Present(nullptr, nullptr, 0, nullptr), Ok);
  }
  u32 width = 0, height = 0;
  std::vector<u8> rgb;
  ASSERT_TRUE(b_ReadPng(path, &width, &height, &rgb));
  ASSERT_EQ(width, 32u);
  ASSERT_EQ(height, 32u);
  u32 wrong = 0;
  // Counts wrong pixels, adding 1 when any of the three channels differs, so a bad picture gives
  // one failure instead of a thousand.
  for (size_t i = 0; i < rgb.size(); i += 3) wrong += rgb[i] != 0x33 || rgb[i + 1] != 0x66 || rgb[i + 2] != 0x99;
  EXPECT_EQ(wrong, 0u);
}

TEST_F(GfxPresent, SourceAndDestinationRectanglesAreCheckedNotScaled) {
  ASSERT_EQ(mpo_Device->Clear(0, nullptr, Clear::Target, 0xFF0000FF, 1.0f, 0), Ok);
  // Source and destination are both 16x8, and the picture kept for window 7 is the source part
  // only.
  const Rect source{8, 8, 24, 16};
  const Rect dest{100, 50, 116, 58};
  ASSERT_EQ(mpo_Device->Present(&source, &dest, 7, nullptr), Ok);
  const std::optional<PresentedImage> shown = Trace().presented(7);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->width, 16u);
  EXPECT_EQ(shown->height, 8u);
  // An explicit window replaces the device's own one, so nothing was shown in window 1.
  EXPECT_FALSE(Trace().presented(1).has_value());
  // 32x16 against a 16x8 source would need scaling. The next rectangle ends at column 33 of a back
  // buffer 32 wide.
  const Rect bigger{0, 0, 32, 16};
  const Rect outside{16, 16, 33, 32};
  int region = 0;
  EXPECT_EQ(mpo_Device->Present(&source, &bigger, 0, nullptr), InvalidCall);
  EXPECT_EQ(mpo_Device->Present(&outside, nullptr, 0, nullptr), InvalidCall);
  EXPECT_EQ(mpo_Device->Present(nullptr, nullptr, 0, &region), InvalidCall);
  // Refused presents count too: one accepted and three refused make 4, and the last traced call
  // carries that number.
  EXPECT_EQ(Trace().presentCount(), 4u);
  EXPECT_EQ(Trace().last(Op::Present)->ints[0], 4);
}

TEST_F(GfxPresent, PresentPaintsTheWindowOfItsId) {
  // The previous setting is kept and put back at the end, since it is shared by the whole process.
  const bool previous = wnd::b_ForceHeadless(true);
  wnd::Shutdown();
  wnd::WindowDesc desc;
  desc.title = "";
  desc.width = 24;
  desc.height = 16;
  wnd::Window* window = wnd::Window::p_Create(desc);
  desc.width = 40;
  desc.height = 40;
  wnd::Window* other = wnd::Window::p_Create(desc);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(other, nullptr);

  DeviceConfig config = gfxtest::RecordingConfig();
  // RecordingConfig turns window painting off, so it has to be switched on for this device.
  config.windowSink = true;
  // Zero sizes take the window's client size.
  Create(config, gfxtest::WindowedParameters(0, 0, window->u32_Id()));
  Surface* back = nullptr;
  ASSERT_EQ(mpo_Device->GetBackBuffer(0, 0, 0, &back), Ok);
  SurfaceDesc backDesc{};
  ASSERT_EQ(back->GetDesc(&backDesc), Ok);
  back->Release();
  EXPECT_EQ(backDesc.Width, 24u);
  EXPECT_EQ(backDesc.Height, 16u);

  ASSERT_EQ(mpo_Device->Clear(0, nullptr, Clear::Target, 0xFF102030, 1.0f, 0), Ok);
  ASSERT_EQ(mpo_Device->Present(nullptr, nullptr, 0, nullptr), Ok);
  EXPECT_EQ(window->u32_ClientPixel(0, 0), 0x302010u);  // the window's colours: red in the low bits
  EXPECT_EQ(window->u32_ClientPixel(23, 15), 0x302010u);
  // The destination is 24x16 like the back buffer, so the picture moves without scaling. No clear
  // comes in between: the swap effect is Copy and the back buffer still holds the colour. The four
  // reads below probe the first and last pixel inside and their neighbours outside.
  const Rect dest{10, 20, 34, 36};
  ASSERT_EQ(mpo_Device->Present(nullptr, &dest, other->u32_Id(), nullptr), Ok);
  EXPECT_EQ(other->u32_ClientPixel(10, 20), 0x302010u);
  EXPECT_EQ(other->u32_ClientPixel(33, 35), 0x302010u);
  EXPECT_EQ(other->u32_ClientPixel(9, 20), 0u);
  EXPECT_EQ(other->u32_ClientPixel(34, 36), 0u);

  // The device goes before the windows it paints. Setting the pointer to null keeps TearDown from
  // releasing it again.
  mpo_Device->Release();
  mpo_Device = nullptr;
  wnd::Shutdown();
  wnd::b_ForceHeadless(previous);
}

Census g_LeakCensus;
// KeepError receives nothing but the message, so the texts it collects go into this global. The
// test empties it before use.
std::vector<std::string> g_Errors;

void KeepError(const TraceMessage& message) { g_Errors.push_back(message.text); }

// Keeps five objects of different kinds past the device's release and checks that the census lists
// exactly those. The sixth, bound, is held only by its texture stage and must go with the device.
TEST_F(GfxCensus, ObjectsLeftAtDeviceReleaseAreCountedByKindAndPool) {
  Texture* texture = nullptr;
  VertexBuffer* buffer = nullptr;
  VertexShader* shader = nullptr;
  Query* query = nullptr;
  Surface* back = nullptr;
  ASSERT_EQ(mpo_Device->CreateTexture(4, 4, 1, 0, Format::A8, Pool::Managed, &texture, nullptr), Ok);
  ASSERT_EQ(mpo_Device->CreateVertexBuffer(16, Usage::Dynamic, 0, Pool::Default, &buffer, nullptr), Ok);
  const std::vector<u32> code = gfxtest::MinimalShader(true);
  ASSERT_EQ(mpo_Device->CreateVertexShader(code.data(), &shader), Ok);
  ASSERT_EQ(mpo_Device->CreateQuery(QueryType::Event, &query), Ok);
  ASSERT_EQ(mpo_Device->GetBackBuffer(0, 0, 0, &back), Ok);
  // Bound and released objects are no leak.
  Texture* bound = nullptr;
  ASSERT_EQ(mpo_Device->CreateTexture(4, 4, 1, 0, Format::A8, Pool::Managed, &bound, nullptr), Ok);
  ASSERT_EQ(mpo_Device->SetTexture(0, bound), Ok);
  bound->Release();

  g_Errors.clear();
  // Leaving objects behind is a trace error on a strict device, and StrictFailure would fail the
  // test for it. KeepError takes its place just for the release, so the message can be examined.
  const ErrorHandler previous = SetStrictErrorHandler(&KeepError);
  EXPECT_EQ(mpo_Device->Release(), 0u);
  // With the pointer null, TearDown skips its own release and its check for an empty census.
  mpo_Device = nullptr;
  SetStrictErrorHandler(previous);
  const Census census = LastReleaseCensus();
  EXPECT_EQ(census.total, 5u);
  EXPECT_EQ(census.count(ObjectKind::Texture, Pool::Managed), 1u);
  EXPECT_EQ(census.count(ObjectKind::VertexBuffer, Pool::Default), 1u);
  EXPECT_EQ(census.count(ObjectKind::VertexShader), 1u);
  EXPECT_EQ(census.count(ObjectKind::Query), 1u);
  EXPECT_EQ(census.count(ObjectKind::Surface, Pool::Default), 1u);
  ASSERT_EQ(census.ids.size(), 5u);
  ASSERT_EQ(g_Errors.size(), 1u);
  EXPECT_NE(g_Errors[0].find("holds 5 objects"), std::string::npos) << g_Errors[0];

  // The objects still work and go one by one; the last takes the device.
  LockedRect locked{};
  EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), Ok);
  EXPECT_EQ(texture->UnlockRect(0), Ok);
  // The test holds the one reference to each object, so each release must return 0.
  for (Object* object : std::initializer_list<Object*>{texture, buffer, shader, query, back}) {
    EXPECT_EQ(object->Release(), 0u);
  }
}

// Relies on the Multithreaded behaviour flag set by Create. Each thread keeps to its own stream
// number, while the AlphaRef state and object creation are shared by all four.
TEST_F(GfxThreads, AMultithreadedDeviceTakesCallsFromSeveralThreads) {
  constexpr u32 kThreads = 4;
  constexpr u32 kRounds = 100;
  std::vector<std::thread> threads;
  for (u32 t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop variable changes while earlier
    // threads are running.
    threads.emplace_back([this, t] {
      for (u32 round = 0; round < kRounds; ++round) {
        VertexBuffer* buffer = nullptr;
        ASSERT_EQ(mpo_Device->CreateVertexBuffer(64, 0, 0, Pool::Managed, &buffer, nullptr), Ok);
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), Ok);
        static_cast<u8*>(data)[round % 64] = static_cast<u8>(t);
        ASSERT_EQ(buffer->Unlock(), Ok);
        ASSERT_EQ(mpo_Device->SetStreamSource(t, buffer, 0, 16), Ok);
        ASSERT_EQ(mpo_Device->SetRenderState(RS::AlphaRef, round), Ok);
        // The stream still holds the buffer after this. It goes when the next round binds another
        // one in its place.
        buffer->Release();
      }
      // Unbinds the buffer of the last round; without this, four bound buffers would remain and
      // the census below would not be 0.
      ASSERT_EQ(mpo_Device->SetStreamSource(t, nullptr, 0, 0), Ok);
    });
  }
  // The trace is read only after the join, when no thread is adding to it any more. 4 threads with
  // 100 rounds each make 400 creations.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Trace().count(Op::CreateVertexBuffer), kThreads * kRounds);
  EXPECT_EQ(Trace().census().total, 0u);
}

}  // namespace
