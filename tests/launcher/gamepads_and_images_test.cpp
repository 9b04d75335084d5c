#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/shell/gamepads.h"
#include "launcher/shell/images.h"
#include "launcher_model_support.h"

namespace {

// An uncompressed, top-left-origin 24-bit TGA; with no pixels only the
// header is written, which is all the size check reads.
std::string tga(int width, int height, const std::vector<uint8_t>& rgb) {
  std::string out(18, '\0');
  out[2] = 2;
  out[12] = char(width & 0xff);
  out[13] = char(width >> 8);
  out[14] = char(height & 0xff);
  out[15] = char(height >> 8);
  out[16] = 24;
  out[17] = 0x20;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    out += char(rgb[i + 2]);
    out += char(rgb[i + 1]);
    out += char(rgb[i]);
  }
  return out;
}

class ImagesTest : public launcher_test::ScratchFolderTest {};

TEST_F(ImagesTest, SizeIsCheckedBeforeDecoding) {
  int w = -1, h = -1;
  EXPECT_EQ(image_load_rgba(write("huge.tga", tga(5000, 4000, {})).c_str(), &w, &h), nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(image_decode_keyed(write("wide.tga", tga(4097, 16, {})).c_str(), -1, 4096, &w, &h), nullptr);
  EXPECT_EQ(image_load_rgba(write("junk.tga", "not a picture").c_str(), &w, &h), nullptr);
  EXPECT_EQ(image_load_rgba("", &w, &h), nullptr);
  EXPECT_EQ(image_load_rgba(nullptr, &w, &h), nullptr);
  EXPECT_EQ(image_load_rgba("missing.tga", &w, &h), nullptr);
}

TEST_F(ImagesTest, ColourKeyClearsPixelsNearTheTopLeft) {
  const std::string path = write("key.tga", tga(2, 2, {10, 20, 30, 11, 20, 30, 10, 20, 30, 200, 0, 0}));
  struct Case {
    int threshold;
    uint8_t alpha[4];
  } cases[] = {{-1, {255, 255, 255, 255}}, {0, {0, 255, 0, 255}}, {1, {0, 0, 0, 255}}};
  for (const Case& c : cases) {
    int w = 0, h = 0;
    uint8_t* px = image_decode_keyed(path.c_str(), c.threshold, 0, &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(px[i * 4 + 3], c.alpha[i]) << "threshold " << c.threshold << " pixel " << i;
    EXPECT_EQ(px[4], 11);  // RGB order, rows top to bottom
    image_free(px);
  }
  image_free(nullptr);
}

class GamepadsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }
  void TearDown() override {
    gamepads_close_all();
    for (SDL_Joystick* j : handles_) SDL_JoystickClose(j);
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
  }
  // Attaches a virtual pad and keeps a handle to steer its inputs.
  SDL_Joystick* attach() {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    handles_.push_back(j);
    return j;
  }
  std::vector<SDL_Joystick*> handles_;
};

TEST_F(GamepadsTest, IdleWaitsForButtonsAndAxesToRest) {
  EXPECT_EQ(gamepad_idle(12345), 1);
  EXPECT_EQ(gamepad_button_mask(12345), 0u);
  SDL_Joystick* pad = attach();
  GamepadInfo list[8];
  ASSERT_EQ(gamepads_open(list, 8, 0), 1);
  const int32_t id = list[0].instance_id;
  EXPECT_EQ(id, SDL_JoystickInstanceID(pad));
  EXPECT_STRNE(list[0].name, "");
  EXPECT_STRNE(list[0].guid, "");
  EXPECT_EQ(gamepad_idle(id), 1);

  struct Case {
    int axis_value;
    int idle;
  } cases[] = {{8000, 0}, {7999, 1}, {-7999, 1}, {-8000, 0}};
  for (auto c : cases) {
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, int16_t(c.axis_value));
    SDL_JoystickUpdate();
    EXPECT_EQ(gamepad_idle(id), c.idle) << c.axis_value;
  }
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, 1);
  SDL_JoystickUpdate();
  EXPECT_EQ(gamepad_idle(id), 0);
  EXPECT_EQ(gamepad_button_mask(id), 1u << SDL_CONTROLLER_BUTTON_B);
  EXPECT_EQ(gamepads_open(nullptr, 8, 0), 0);
  EXPECT_EQ(gamepads_open(list, 0, 0), 0);
}

TEST_F(GamepadsTest, EightSlotsAndAGoneSlotIsReused) {
  for (int i = 0; i < 9; ++i) attach();
  for (SDL_Joystick* j : handles_) SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickUpdate();
  GamepadInfo list[8];
  ASSERT_EQ(gamepads_open(list, 12, 0), 8);  // the list holds eight at most
  const int32_t ninth = SDL_JoystickInstanceID(handles_[8]);
  for (int i = 0; i < 8; ++i) EXPECT_NE(gamepad_button_mask(list[i].instance_id), 0u) << i;
  EXPECT_EQ(gamepad_button_mask(ninth), 0u);

  // The first pad goes away: the refresh lists the ninth but finds no free
  // slot until it has closed the first one's; the next refresh opens it.
  const int32_t first = list[0].instance_id;
  SDL_JoystickClose(handles_[0]);
  handles_.erase(handles_.begin());
  SDL_JoystickDetachVirtual(0);
  ASSERT_EQ(gamepads_open(list, 8, 0), 8);
  EXPECT_EQ(list[7].instance_id, ninth);
  EXPECT_EQ(gamepad_button_mask(first), 0u);
  EXPECT_EQ(gamepad_button_mask(ninth), 0u);
  ASSERT_EQ(gamepads_open(list, 8, 0), 8);
  EXPECT_NE(gamepad_button_mask(ninth), 0u);
  gamepads_close_all();
  EXPECT_EQ(gamepad_button_mask(ninth), 0u);
}

}  // namespace
