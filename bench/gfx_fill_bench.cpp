// Fill rate of the Soft back end against an OpenGL peer (Mesa's llvmpipe,
// through EGL without a window, rendering into a framebuffer object), on the
// four workloads of gfx_scenes.h, each written once in our shader language
// and once in GLSL 3.30 with the same geometry and textures.
//
// Before anything is timed, one frame of each workload is rendered by both
// sides and compared: below a PSNR of 35 dB the workload prints "not
// equivalent" instead of ratios. Then each side renders frames with 1, 2, 4
// and all threads (our workers; llvmpipe's LP_NUM_THREADS, 0 for "1": it then
// rasterizes on the calling thread) and the program prints megapixels of
// target per second for both and the ratio ours / peer. Our side runs with
// shaders compiled to machine code and again on the interpreter; the cost of
// compiling the workloads' shaders is printed too.

#define GL_GLEXT_PROTOTYPES 1
// Both macros must stand before the includes: glext.h and eglext.h declare the functions
// themselves only when they are defined, and the code below calls such functions as glCreateShader
// directly.
#define EGL_EGLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "common/compare.h"
#include "common/gfx_scenes.h"
#include "common/processors.h"
#include "platform/gfx/shader/jit.h"

namespace {

using namespace bench::gfxscene;

// ---- The GL side ----

// The GL programs: one per workload, the mode a compile-time constant that
// GlProgram() puts in front of each text (so the GLSL compiler drops the other
// modes, as our side has a shader made for each workload).
const char* kGlVertex = R"(
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 attribute1;
layout(location = 2) in vec4 attribute2;
// mode 1: spheres; else pass-through (3: colour in attribute 1)
uniform mat4 world;
uniform mat4 wvp;
out vec2 uv;
out vec4 colour;
out vec3 normal;
void main() {
  if (mode == 1) {
    gl_Position = vec4(position.xyz, 1.0) * wvp;
    normal = (vec4(attribute1.xyz, 0.0) * world).xyz;
    uv = attribute2.xy;
    colour = vec4(1.0);
  } else {
    gl_Position = position;
    uv = attribute1.xy;
    colour = mode == 3 ? attribute1 : attribute2;
    normal = vec3(0.0);
  }
  // Depth 0..1 as the device has it.
  gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;
})";

// The five blur weights add up to 1 (0.0625 + 0.25 + 0.375 + 0.25 + 0.0625), so a flat area keeps
// its brightness. Mode 4 mirrors v because uploaded images have their top row at v = 0, while a
// texture that GL rendered into has its bottom row there.
const char* kGlFragment = R"(
in vec2 uv;
in vec4 colour;
in vec3 normal;
// mode 0: textured quad, 1: sphere, 2: blur, 3: flat colour, 4: blur of a
// render target (its rows are bottom-up)
uniform sampler2D base;
uniform sampler2D detail;
uniform vec4 lightDir;
uniform vec4 halfDir;
uniform vec2 blurStep;
out vec4 result;
void main() {
  if (mode == 0) {
    result = texture(base, uv) * colour;
  } else if (mode == 1) {
    vec3 n = normalize(normal);
    float diffuse = clamp(dot(n, -lightDir.xyz), 0.0, 1.0);
    float specular = pow(clamp(dot(n, halfDir.xyz), 0.0, 1.0), 32.0);
    vec4 albedo = texture(base, uv) * texture(detail, uv * 4.0);
    result = vec4(albedo.rgb * (0.2 + diffuse) + specular, 1.0);
  } else if (mode == 2 || mode == 4) {
    vec2 st = mode == 4 ? vec2(uv.x, 1.0 - uv.y) : uv;
    vec4 s = texture(base, st - 2.0 * blurStep) * 0.0625;
    s += texture(base, st - blurStep) * 0.25;
    s += texture(base, st) * 0.375;
    s += texture(base, st + blurStep) * 0.25;
    s += texture(base, st + 2.0 * blurStep) * 0.0625;
    result = s;
  } else {
    result = colour;
  }
})";

// An EGL display and a GL 3.3 core context without a surface, on llvmpipe
// with a given thread count.
class GlRenderer {
 public:
  // Returns null with the reason in *why when a step fails. Until the renderer object exists, each
  // failure after eglInitialize has succeeded must terminate the display by hand; afterwards the
  // destructor does it. The scene is kept by reference and must outlive the renderer.
  static std::unique_ptr<GlRenderer> Create(const SceneData& scene, u32 threads, std::string* why) {
    // The driver is chosen and reads its thread count while the display is initialized, so both
    // variables have to be set before that. A renderer with another count therefore needs a new
    // Create().
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getDisplay == nullptr) return Fail(why, "no eglGetPlatformDisplayEXT");
    EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) == EGL_FALSE) {
      return Fail(why, "no surfaceless EGL display");
    }
    // EGL's default API is OpenGL ES; without this call eglCreateContext would not make a desktop
    // OpenGL context.
    eglBindAPI(EGL_OPENGL_API);
    // The surface type is named although no surface is ever made: left out, it defaults to window
    // surfaces, which a surfaceless display does not offer.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (eglChooseConfig(display, configAttributes, &config, 1, &configs) == EGL_FALSE || configs == 0) {
      eglTerminate(display);
      return Fail(why, "no EGL configuration for OpenGL");
    }
    const EGLint contextAttributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    // The context is made current with no surface at all, so there is no default framebuffer to
    // draw to; everything goes into the framebuffer objects that b_Build() makes.
    if (context == EGL_NO_CONTEXT || eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_FALSE) {
      eglTerminate(display);
      return Fail(why, "no OpenGL 3.3 core context");
    }
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // From here the object owns display and context, so a failing b_Build() cleans up through the
    // destructor. The constructor is private, hence new instead of std::make_unique.
    auto gl = std::unique_ptr<GlRenderer>(new GlRenderer(scene, display, context));
    gl->m_Renderer = renderer != nullptr ? renderer : "?";
    if (!gl->b_Build(why)) return nullptr;
    return gl;
  }

  // GL objects can only be deleted while their context is current, so they go first, then the
  // context, then the display. This also works after a b_Build() that stopped half-way: names
  // still 0 are ignored by the glDelete calls.
  ~GlRenderer() {
    for (GLuint program : m_Programs) glDeleteProgram(program);
    glDeleteTextures(static_cast<GLsizei>(m_Textures.size()), m_Textures.data());
    glDeleteBuffers(static_cast<GLsizei>(m_Buffers.size()), m_Buffers.data());
    glDeleteVertexArrays(static_cast<GLsizei>(m_Arrays.size()), m_Arrays.data());
    glDeleteFramebuffers(2, m_Framebuffers);
    glDeleteRenderbuffers(2, m_Renderbuffers);
    // A context that is still current would only be marked for deletion, so it is released first.
    eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(m_Display, m_Context);
    eglTerminate(m_Display);
  }

  const std::string& Name() const { return m_Renderer; }

  // Draws one frame of a workload into the main framebuffer and waits for it. Depth test, blending
  // and culling are set anew each time, so the result does not depend on which workload was drawn
  // before.
  void Frame(Workload w) {
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffers[0]);
    glViewport(0, 0, kWidth, kHeight);
    // Byte values divided by 255, so that the 8-bit target stores exactly 16, 32 and 48.
    glClearColor(0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_CULL_FACE);
    if (w == Workload::LitSpheres) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LEQUAL);
    } else {
      glDisable(GL_DEPTH_TEST);
    }
    if (w == Workload::BlendedQuads) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
      glDisable(GL_BLEND);
    }
    switch (w) {
      case Workload::BlendedQuads:
        Mode(0);
        Bind(0, m_Textures[0]);
        glBindVertexArray(m_Arrays[0]);
        // A quad vertex is 10 floats (position 4, uv 2, colour 4, as given to Array()), so 60
        // floats make 6 vertices, or two triangles.
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(m_Scene.quads.size() / 10));
        break;
      case Workload::LitSpheres: {
        Mode(1);
        Bind(0, m_Textures[1]);
        Bind(1, m_Textures[2]);
        glBindVertexArray(m_Arrays[1]);
        // Uniform locations belong to one program, so they are looked up after Mode() has set
        // mu_Current.
        const GLint world = glGetUniformLocation(mu_Current, "world"), wvp = glGetUniformLocation(mu_Current, "wvp");
        for (size_t k = 0; k < m_Scene.sphereWorld.size(); ++k) {
          // GL_TRUE makes GL read the matrices row by row, which fits the shader's vector * matrix
          // products. With GL_FALSE the shader would see them transposed.
          glUniformMatrix4fv(world, 1, GL_TRUE, &m_Scene.sphereWorld[k][0][0]);
          glUniformMatrix4fv(wvp, 1, GL_TRUE, &m_Scene.sphereWvp[k][0][0]);
          // The null pointer is an offset of 0 into the index buffer that the bound vertex array
          // remembers.
          glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m_Scene.sphereIndices.size()), GL_UNSIGNED_SHORT, nullptr);
        }
        break;
      }
      case Workload::Blur:
        Mode(2);
        // First pass: blur texture 3 along x into framebuffer 1, whose colour attachment is
        // texture 4. The second pass reads texture 4 and blurs along y into the main framebuffer,
        // so no texture is read while it is drawn to. Framebuffer 1 needs no clear, as the quad
        // covers all of it with blending off.
        glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffers[1]);
        Bind(0, m_Textures[3]);
        glUniform2f(glGetUniformLocation(mu_Current, "blurStep"), 1.0f / kWidth, 0.0f);
        glBindVertexArray(m_Arrays[2]);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffers[0]);
        // Mode 4 is a program of its own with its own blurStep, so the step has to be set after
        // the switch.
        Mode(4);
        Bind(0, m_Textures[4]);
        glUniform2f(glGetUniformLocation(mu_Current, "blurStep"), 0.0f, 1.0f / kHeight);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        break;
      case Workload::TinyTriangles:
        Mode(3);
        glBindVertexArray(m_Arrays[3]);
        // A tiny-triangle vertex is 8 floats: position 4, colour 4.
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(m_Scene.tiny.size() / 8));
        break;
      case Workload::Count: break;
    }
    // GL calls may return before the drawing is done. Waiting here makes the timed loop measure
    // the rendering and not just the queueing of commands.
    glFinish();
  }

  // RGBA bytes, top row first.
  std::vector<u8> Image() {
    // glReadPixels delivers the bottom row first, so the rows are copied in reverse: with 480
    // rows, output row 0 comes from row 479. Pixels of 4 bytes keep each row a multiple of the
    // default pack alignment of 4, so the rows have no padding.
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffers[0]);
    std::vector<u8> bottomUp(static_cast<size_t>(kWidth) * kHeight * 4), rgba(bottomUp.size());
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    for (u32 y = 0; y < kHeight; ++y) {
      std::memcpy(&rgba[static_cast<size_t>(y) * kWidth * 4],
                  &bottomUp[static_cast<size_t>(kHeight - 1 - y) * kWidth * 4], kWidth * 4);
    }
    return rgba;
  }

 private:
  GlRenderer(const SceneData& scene, EGLDisplay display, EGLContext context)
      : m_Scene(scene), m_Display(display), m_Context(context) {}

  static std::unique_ptr<GlRenderer> Fail(std::string* why, const char* text) {
    *why = text;
    return nullptr;
  }

  // Selects the program of a mode and remembers it in mu_Current, where Frame() looks up uniforms.
  void Mode(u32 mode) {
    mu_Current = m_Programs[mode];
    glUseProgram(mu_Current);
  }

  static void Bind(GLuint unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
  }

  // Compiles one stage for one mode. An error is reported only through *why; the shader name is
  // returned either way, so the caller has to look at *why.
  static GLuint Shader(GLenum kind, const char* text, u32 mode, std::string* why) {
    const GLuint shader = glCreateShader(kind);
    // The #version directive must come before any other statement, so it is put here and not in
    // the shared texts. For mode 2 the head ends with "const int mode = 2;", which turns the mode
    // tests into constant conditions.
    const std::string head = "#version 330 core\nconst int mode = " + std::to_string(mode) + ";\n";
    const char* texts[] = {head.c_str(), text};
    glShaderSource(shader, 2, texts, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
      char log[1024] = {};
      glGetShaderInfoLog(shader, sizeof log, nullptr, log);
      *why = log;
    }
    return shader;
  }

  // Uploads all levels of t and appends the texture to m_Textures, where Frame() finds it by its
  // position. A height of 0 means a square texture. `mips` chooses the whole sampling set-up:
  // filtered and repeating for materials, nearest and clamped for the screen-sized blur images.
  GLuint Texture(const MipTexture& t, u32 height, bool mips) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const u32 h = height != 0 ? height : t.size;
    // Each level halves both sides but never below one texel: a side of 4 gives 4, 2, 1, and a
    // further level stays at 1 instead of becoming 0.
    for (u32 level = 0; level < t.levels.size(); ++level) {
      glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8,
                   static_cast<GLsizei>(std::max(t.size >> level, 1u)), static_cast<GLsizei>(std::max(h >> level, 1u)),
                   0, GL_RGBA, GL_UNSIGNED_BYTE, t.levels[level].data());
    }
    // The default maximum level is 1000. With a mipmap filter, a chain that ends before 1 x 1
    // would make the texture incomplete unless the last level is named.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t.levels.size()) - 1);
    // Bilinear within the one nearest level, without blending between levels. The blur images use
    // nearest because their taps lie whole texels apart.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mips ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mips ? GL_LINEAR : GL_NEAREST);
    const GLint wrap = mips ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    m_Textures.push_back(texture);
    return texture;
  }

  // A vertex array of interleaved floats: attributes of the given widths.
  void Array(const std::vector<f32>& data, std::initializer_list<GLint> widths, const std::vector<u16>* indices) {
    // Attributes get locations 0, 1, 2 in the order of `widths`. For {4, 2, 4} the stride is 40
    // bytes and the offsets are 0, 16 and 24. The array is appended to m_Arrays, where Frame()
    // finds it by position.
    GLuint array = 0, buffer = 0;
    glGenVertexArrays(1, &array);
    glBindVertexArray(array);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * 4), data.data(), GL_STATIC_DRAW);
    GLint stride = 0;
    for (GLint w : widths) stride += w * 4;
    GLuint location = 0;
    size_t offset = 0;
    for (GLint w : widths) {
      glEnableVertexAttribArray(location);
      glVertexAttribPointer(location, w, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
      offset += static_cast<size_t>(w) * 4;
      ++location;
    }
    m_Buffers.push_back(buffer);
    if (indices != nullptr) {
      GLuint ib = 0;
      glGenBuffers(1, &ib);
      // The element buffer binding is part of the bound vertex array, so this must happen while
      // `array` is bound; Frame() then binds only the array before glDrawElements.
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices->size() * 2), indices->data(),
                   GL_STATIC_DRAW);
      m_Buffers.push_back(ib);
    }
    m_Arrays.push_back(array);
  }

  bool b_Build(std::string* why) {
    // The light direction has unit length (0.16 + 0.36 + 0.48 = 1). The half vector is the sum of
    // the direction to the light and a fixed view direction (0, 0, -1), here (-0.4, 0.6, -1.69282)
    // with a length of about 1.84, by which it is divided below.
    const f32 light[3] = {0.4f, -0.6f, 0.69282f};
    f32 half[3] = {-light[0], -light[1], -light[2] - 1.0f};
    const f32 length = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
    for (u32 mode = 0; mode < kModes; ++mode) {
      const GLuint vs = Shader(GL_VERTEX_SHADER, kGlVertex, mode, why);
      const GLuint fs = Shader(GL_FRAGMENT_SHADER, kGlFragment, mode, why);
      // *why must be empty when b_Build() starts: Shader() signals an error by writing to it, and
      // a text left from before would count as a failure here.
      if (!why->empty()) return false;
      const GLuint program = glCreateProgram();
      // Stored before linking, so the destructor deletes the program even when the link fails.
      m_Programs[mode] = program;
      glAttachShader(program, vs);
      glAttachShader(program, fs);
      glLinkProgram(program);
      // An attached shader is only marked here and goes away together with its program.
      glDeleteShader(vs);
      glDeleteShader(fs);
      GLint linked = 0;
      glGetProgramiv(program, GL_LINK_STATUS, &linked);
      if (linked == 0) {
        *why = "GLSL program does not link";
        return false;
      }
      // glUniform calls act on the program in use. A mode that does not use one of these names
      // gets location -1, which GL ignores, so the same calls serve every mode.
      glUseProgram(program);
      glUniform1i(glGetUniformLocation(program, "base"), 0);
      glUniform1i(glGetUniformLocation(program, "detail"), 1);
      glUniform4f(glGetUniformLocation(program, "lightDir"), light[0], light[1], light[2], 0);
      glUniform4f(glGetUniformLocation(program, "halfDir"), half[0] / length, half[1] / length, half[2] / length, 0);
    }
    // The order of creation fixes the indices Frame() uses: 0 quad texture, 1 albedo, 2 detail, 3
    // blur source, 4 blur target. A new texture must go after these or Frame() has to change with
    // it.
    Texture(m_Scene.quadTexture, 0, true);
    Texture(m_Scene.albedo, 0, true);
    Texture(m_Scene.detail, 0, true);
    MipTexture source;
    source.size = kWidth;
    source.levels.push_back(m_Scene.blurSource);
    Texture(source, kHeight, false);
    // The first blur pass's target, sampled by the second.
    MipTexture blank;
    // The zero-filled level only gives the target its size; the first blur pass overwrites it.
    blank.size = kWidth;
    blank.levels.push_back(std::vector<u8>(static_cast<size_t>(kWidth) * kHeight * 4));
    const GLuint blurTarget = Texture(blank, kHeight, false);
    // As with the textures, the order counts: array 0 quads, 1 sphere, 2 full-screen quad, 3 tiny
    // triangles. The widths must match the vertex sizes that Frame() divides by.
    Array(m_Scene.quads, {4, 2, 4}, nullptr);
    Array(m_Scene.sphere, {3, 3, 2}, &m_Scene.sphereIndices);
    // Two triangles covering the target, each vertex with position, uv and white. v is 0 at y = 1,
    // so the first row of an uploaded image appears at the top.
    const std::vector<f32> screen = {-1, 1,  0.5f, 1, 0, 0, 1, 1, 1, 1, 1,  1,  0.5f, 1, 1, 0, 1, 1, 1, 1,
                                     -1, -1, 0.5f, 1, 0, 1, 1, 1, 1, 1, -1, -1, 0.5f, 1, 0, 1, 1, 1, 1, 1,
                                     1,  1,  0.5f, 1, 1, 0, 1, 1, 1, 1, 1,  -1, 0.5f, 1, 1, 1, 1, 1, 1, 1};
    Array(screen, {4, 2, 4}, nullptr);
    Array(m_Scene.tiny, {4, 4}, nullptr);
    // The main target (colour and depth) and the blur target.
    glGenFramebuffers(2, m_Framebuffers);
    glGenRenderbuffers(2, m_Renderbuffers);
    // Renderbuffer 0 holds the colour and 1 the depth. The main target is never sampled, only read
    // back, so it needs no texture, unlike the blur target.
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffers[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, m_Renderbuffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_Renderbuffers[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, m_Renderbuffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_Renderbuffers[1]);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      *why = "main framebuffer incomplete";
      return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffers[1]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, blurTarget, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      *why = "blur framebuffer incomplete";
      return false;
    }
    // GL keeps an error flag until it is asked for, so this one test covers the calls of the whole
    // build. On an error the comma expression stores the text and yields false.
    return glGetError() == GL_NO_ERROR || (*why = "GL error while building", false);
  }

  const SceneData& m_Scene;
  EGLDisplay m_Display;
  EGLContext m_Context;
  std::string m_Renderer;
  // One program for each mode number the shader texts know, 0 to 4.
  static constexpr u32 kModes = 5;
  GLuint m_Programs[kModes] = {};
  GLuint mu_Current = 0;
  // Textures and arrays are used by index in creation order; the buffers are kept only to be
  // deleted.
  std::vector<GLuint> m_Textures, m_Buffers, m_Arrays;
  GLuint m_Framebuffers[2] = {}, m_Renderbuffers[2] = {};
};

// ---- Comparison and timing ----

// PSNR over the colour channels, in dB (infinity when identical).
double Psnr(const std::vector<u8>& a, const std::vector<u8>& b) {
  // Both images must have the same size. A difference of 1 in every channel gives a mean square of
  // 1 and about 48.1 dB; the 35 dB that main() asks for corresponds to a mean square of about
  // 20.6, or some 4.5 steps of 255.
  double sum = 0;
  size_t count = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
    ++count;
  }
  // Avoids the division by zero for equal images; main() recognizes this value and prints
  // "identical".
  if (sum == 0) return 1e9;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(count)));
}

// Built on first use and shared by both sides, so they draw the same data. It lives until the
// program ends, as GlRenderer's reference requires.
const SceneData& Scene() {
  static const SceneData scene = MakeScene();
  return scene;
}

// llvmpipe's thread setting for a thread count: 0 runs on the caller.
u32 PeerThreads(u32 threads) { return threads == 1 ? 0 : threads; }

// Processor seconds of the whole process (every thread).
double f64_ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor milliseconds a frame took at one thread, by side and workload
// (the last, measured, run of each): on a loaded machine the wall-clock
// rates swing with the other programs, the processor time far less.
std::map<std::string, double> g_ProcessorMs;

// The renderer is built and draws one frame before the loop, so set-up and first-use costs stay
// out of the measurement. The counter is given the megapixels of one frame, 0.3072 at 640 x 480,
// and the library turns them into a rate: 10 ms a frame shows as 30.72.
void BM_Ours(benchmark::State& state, Workload w, u32 threads, bool jit) {
  OurRenderer ours(Scene(), threads, {}, jit);
  ours.Frame(w);
  const double start = f64_ProcessSeconds();
  for (auto _ : state) ours.Frame(w);
  const double seconds = f64_ProcessSeconds() - start;
  state.counters["Mpix/s"] =
      benchmark::Counter(static_cast<double>(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  // Only the compiled, single-threaded run is kept, since it is compared with the peer's
  // single-threaded run in the last table.
  if (threads == 1 && jit) {
    g_ProcessorMs[std::string("Ours/") + WorkloadName(w)] = seconds * 1e3 / static_cast<double>(state.iterations());
  }
}

void BM_Peer(benchmark::State& state, Workload w, u32 threads) {
  std::string why;
  std::unique_ptr<GlRenderer> gl = GlRenderer::Create(Scene(), PeerThreads(threads), &why);
  if (gl == nullptr) {
    // The loop must not be entered without a renderer, so the run is marked as failed and left.
    state.SkipWithError(why.c_str());
    return;
  }
  gl->Frame(w);
  const double start = f64_ProcessSeconds();
  for (auto _ : state) gl->Frame(w);
  const double seconds = f64_ProcessSeconds() - start;
  state.counters["Mpix/s"] =
      benchmark::Counter(static_cast<double>(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  if (threads == 1) {
    g_ProcessorMs[std::string("Peer/") + WorkloadName(w)] = seconds * 1e3 / static_cast<double>(state.iterations());
  }
}

}  // namespace

// Looks for the peer, compares the images, registers and runs the benchmarks, then prints the two
// tables from the collected times. The peer may be missing; the comparison and the ratios are then
// left out.
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  benchmark::Initialize(&argc, argv);
  const std::vector<unsigned> threadCounts = bench::ThreadCounts();
  std::string why;
  bool peer = false;
  {
    // A trial renderer, only to learn whether the peer works and its name. The block destroys it
    // before another is created, because its destructor terminates the display.
    std::unique_ptr<GlRenderer> gl = GlRenderer::Create(Scene(), 0, &why);
    peer = gl != nullptr;
    if (peer) std::printf("peer: %s\n", gl->Name().c_str());
  }
  if (!peer) std::printf("peer unavailable (%s): only our side runs, no ratios\n", why.c_str());
  // The equivalence check: one frame each, at one thread.
  bool equivalent[static_cast<u32>(Workload::Count)] = {};
  for (u32 i = 0; i < static_cast<u32>(Workload::Count); ++i) {
    const Workload w = static_cast<Workload>(i);
    if (!peer) break;
    std::vector<u8> ourImage, peerImage;
    {
      // Each side renders in its own block, so only the image outlives it and the two renderers
      // never exist together.
      OurRenderer ours(Scene(), 1);
      ours.Frame(w);
      ourImage = ours.Image();
    }
    {
      std::unique_ptr<GlRenderer> gl = GlRenderer::Create(Scene(), 0, &why);
      gl->Frame(w);
      peerImage = gl->Image();
    }
    const double psnr = Psnr(ourImage, peerImage);
    equivalent[i] = psnr >= 35.0;
    if (psnr >= 1e9) {
      std::printf("%-18s identical images: equivalent\n", WorkloadName(w));
    } else {
      std::printf("%-18s PSNR %.1f dB: %s\n", WorkloadName(w), psnr, equivalent[i] ? "equivalent" : "not equivalent");
    }
    if (!equivalent[i]) bench::ReportDifferentAnswers("%s: the images differ (PSNR %.1f dB)", WorkloadName(w), psnr);
  }
  for (u32 i = 0; i < static_cast<u32>(Workload::Count); ++i) {
    const Workload w = static_cast<Workload>(i);
    for (const u32 threads : threadCounts) {
      // The thread count is part of the name and an argument of the function; the library itself
      // runs the benchmark on one thread. UseRealTime() appends "/real_time" to the name, which
      // the lookups after the run have to add.
      const std::string suffix = std::string(WorkloadName(w)) + "/threads:" + std::to_string(threads);
      benchmark::RegisterBenchmark(("Ours/" + suffix).c_str(), BM_Ours, w, threads, true)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("Interpreter/" + suffix).c_str(), BM_Ours, w, threads, false)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      if (peer) {
        benchmark::RegisterBenchmark(("Peer/" + suffix).c_str(), BM_Peer, w, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  // Every program of the workloads was compiled by the equivalence check (or
  // by the first of our benchmarks): what that cost.
  if (!peer) OurRenderer(Scene(), 1);
  // Read before the benchmarks run, so the figures cover only the programs compiled up to here.
  const gfx::shader::JitStats jit = gfx::shader::GetJitStats();
  if (jit.programs > 0) {
    std::printf("shader compile: %u programs, %.2f ms each on average, slowest %.2f ms; shared texture read %.2f ms "
                "once\n",
                jit.programs, jit.milliseconds / jit.programs, jit.slowestMilliseconds, jit.sharedMilliseconds);
    std::printf("shader compile per program: IR %.2f ms, IR passes %.2f ms, code generation %.2f ms\n",
                jit.loweringMilliseconds / jit.programs, jit.optimisingMilliseconds / jit.programs,
                jit.codeMilliseconds / jit.programs);
  }
  bench::CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nMpixels of 640x480 target per second (ours, peer) and ours / peer:\n");
  const double pixels = static_cast<double>(kWidth) * kHeight / 1e6;
  for (u32 i = 0; i < static_cast<u32>(Workload::Count); ++i) {
    const Workload w = static_cast<Workload>(i);
    // Stays 0 until the row for one thread is seen. ThreadCounts() puts 1 first, so the later rows
    // can show their speed-up; if that run was filtered out, the factor is not printed.
    double oursOne = 0;
    for (const u32 threads : threadCounts) {
      const std::string suffix = std::string(WorkloadName(w)) + "/threads:" + std::to_string(threads);
      const auto ours = reporter.times.find("Ours/" + suffix + "/real_time");
      const auto interpreted = reporter.times.find("Interpreter/" + suffix + "/real_time");
      const auto theirs = reporter.times.find("Peer/" + suffix + "/real_time");
      // A benchmark left out by a command-line filter has no entry, and its row is skipped.
      if (ours == reporter.times.end()) continue;
      // Times are in milliseconds.
      const double oursRate = pixels / (ours->second / 1e3);
      if (threads == 1) oursOne = oursRate;
      std::printf("%-18s threads %-3u ours %8.2f", WorkloadName(w), threads, oursRate);
      if (oursOne > 0) std::printf(" (x%.2f of 1)", oursRate / oursOne);
      if (interpreted != reporter.times.end() && interpreted->second > 0) {
        std::printf("  interpreter %8.2f", pixels / (interpreted->second / 1e3));
      }
      if (theirs != reporter.times.end() && theirs->second > 0) {
        // Megapixels over seconds: a frame of 3.072 ms gives 0.3072 / 0.003072 = 100.
        const double peerRate = pixels / (theirs->second / 1e3);
        if (equivalent[i]) {
          std::printf("  peer %8.2f  ratio %.2f", peerRate, oursRate / peerRate);
        } else {
          std::printf("  peer %8.2f  not equivalent", peerRate);
        }
      }
      std::printf("\n");
    }
  }
  // At one thread each side's frame is one thread's work: the same rates
  // counted in processor time.
  std::printf("\nAt one thread, Mpixels per processor second (ours, peer) and ours / peer:\n");
  for (u32 i = 0; i < static_cast<u32>(Workload::Count); ++i) {
    const std::string name = WorkloadName(static_cast<Workload>(i));
    const auto ours = g_ProcessorMs.find("Ours/" + name), theirs = g_ProcessorMs.find("Peer/" + name);
    if (ours == g_ProcessorMs.end() || !(ours->second > 0)) continue;
    std::printf("%-18s ours %8.2f", name.c_str(), pixels / (ours->second / 1e3));
    if (theirs != g_ProcessorMs.end() && theirs->second > 0) {
      // The peer's time over ours equals our rate over the peer's: 8 ms against our 4 ms prints
      // 2.00, so above 1 means we are faster, as in the first table.
      std::printf("  peer %8.2f  ratio %.2f%s", pixels / (theirs->second / 1e3), theirs->second / ours->second,
                  equivalent[i] ? "" : "  not equivalent");
    }
    std::printf("\n");
  }
  benchmark::Shutdown();
  // Tested only at the end, so differing images still leave all the timings printed but make the
  // program exit with 1.
  if (bench::AnswersDiffer()) {
    std::printf("FAILED: our image and the peer's differ (see above)\n");
    return 1;
  }
  return 0;
}
