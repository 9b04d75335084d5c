// Painters of on-screen overlays (the touch pad, the frame-rate readout and
// the game's own overlay callback): one small interface, drawn either into
// Dear ImGui's foreground draw list or straight into the SDL renderer.
// Coordinates are in game space (the logical picture) unless a call's
// screen-space flag is set. A painter lives for one presented frame.
#pragma once

#include <cstdint>

struct SDL_Renderer;
struct ImDrawList;

namespace velmorant {

struct HostWindowState;

struct OverlayRect {
  int32_t x = 0, y = 0, w = 0, h = 0, scale = 0;
};
struct OverlayInsets {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Colours: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
class HostOverlay {
 public:
  virtual ~HostOverlay() = default;
  virtual int output_width() const = 0;
  virtual int output_height() const = 0;
  virtual OverlayRect game_rect() const = 0;
  virtual int logical_width() const = 0;
  virtual int logical_height() const = 0;
  virtual float px_per_mm() const = 0;
  virtual OverlayInsets safe_insets() const = 0;
  virtual uint32_t clock_ms() const = 0;
  virtual void to_screen(float x, float y, bool screen, float* out_x, float* out_y) const = 0;
  virtual void draw_line(float x0, float y0, float x1, float y1, float thickness, uint32_t colour, bool screen) = 0;
  virtual void draw_polyline(const float* points, int count, float thickness, uint32_t colour, bool screen) = 0;
  virtual void fill_rect(float x, float y, float w, float h, float rounding, uint32_t colour, bool screen) = 0;
  virtual void stroke_rect(float x, float y, float w, float h, float rounding, float thickness, uint32_t colour,
                           bool screen) = 0;
  virtual void fill_circle(float x, float y, float radius, uint32_t colour, bool screen) = 0;
  virtual void stroke_circle(float x, float y, float radius, float thickness, uint32_t colour, bool screen) = 0;
  // start and end are fractions of a full turn, 0 at the top, clockwise.
  virtual void draw_arc(float x, float y, float radius, float thickness, float start, float end, uint32_t colour,
                        bool screen) = 0;
  virtual bool supports_text() const = 0;
  // alignment: 0 left, 1 centred, 2 right.
  virtual void draw_text(float x, float y, float size, uint32_t colour, const char* text, int alignment,
                         bool screen) = 0;
  virtual float text_width(const char* text, float size, bool screen) const = 0;
};

// What both painters share: the window's geometry of the last present.
class OverlayBase : public HostOverlay {
 public:
  OverlayBase(const HostWindowState& state, uint32_t clock_ms) : state_(&state), clock_ms_(clock_ms) {}
  int output_width() const override;
  int output_height() const override;
  OverlayRect game_rect() const override;
  int logical_width() const override;
  int logical_height() const override;
  float px_per_mm() const override;
  OverlayInsets safe_insets() const override;
  uint32_t clock_ms() const override { return clock_ms_; }
  void to_screen(float x, float y, bool screen, float* out_x, float* out_y) const override;

 protected:
  // Output pixels per game pixel for lengths (1 in screen space).
  float length_scale(bool screen) const;
  float length(float value, bool screen) const { return value * length_scale(screen); }

 private:
  const HostWindowState* state_;
  uint32_t clock_ms_;
};

class SdlOverlay final : public OverlayBase {
 public:
  SdlOverlay(const HostWindowState& state, uint32_t clock_ms, SDL_Renderer* renderer)
      : OverlayBase(state, clock_ms), renderer_(renderer) {}
  void draw_line(float x0, float y0, float x1, float y1, float thickness, uint32_t colour, bool screen) override;
  void draw_polyline(const float* points, int count, float thickness, uint32_t colour, bool screen) override;
  void fill_rect(float x, float y, float w, float h, float rounding, uint32_t colour, bool screen) override;
  void stroke_rect(float x, float y, float w, float h, float rounding, float thickness, uint32_t colour,
                   bool screen) override;
  void fill_circle(float x, float y, float radius, uint32_t colour, bool screen) override;
  void stroke_circle(float x, float y, float radius, float thickness, uint32_t colour, bool screen) override;
  void draw_arc(float x, float y, float radius, float thickness, float start, float end, uint32_t colour,
                bool screen) override;
  bool supports_text() const override { return false; }
  void draw_text(float, float, float, uint32_t, const char*, int, bool) override {}
  float text_width(const char*, float, bool) const override { return 0; }

 private:
  // A segment between output points, as two triangles.
  void segment(float x0, float y0, float x1, float y1, float thickness, uint32_t colour);
  SDL_Renderer* renderer_;
};

class ImGuiOverlay final : public OverlayBase {
 public:
  ImGuiOverlay(const HostWindowState& state, uint32_t clock_ms, ImDrawList* list)
      : OverlayBase(state, clock_ms), list_(list) {}
  void draw_line(float x0, float y0, float x1, float y1, float thickness, uint32_t colour, bool screen) override;
  void draw_polyline(const float* points, int count, float thickness, uint32_t colour, bool screen) override;
  void fill_rect(float x, float y, float w, float h, float rounding, uint32_t colour, bool screen) override;
  void stroke_rect(float x, float y, float w, float h, float rounding, float thickness, uint32_t colour,
                   bool screen) override;
  void fill_circle(float x, float y, float radius, uint32_t colour, bool screen) override;
  void stroke_circle(float x, float y, float radius, float thickness, uint32_t colour, bool screen) override;
  void draw_arc(float x, float y, float radius, float thickness, float start, float end, uint32_t colour,
                bool screen) override;
  bool supports_text() const override { return true; }
  void draw_text(float x, float y, float size, uint32_t colour, const char* text, int alignment, bool screen) override;
  float text_width(const char* text, float size, bool screen) const override;

 private:
  ImDrawList* list_;
};

// Segment counts of the SDL painter's circles and arcs of output radius r.
int sdl_fill_circle_segments(float r);
int sdl_stroke_circle_segments(float r);
int sdl_arc_segments(float r, float span);

}  // namespace velmorant
