// What the host window needs of the in-game menu it draws and feeds: its
// open state, navigation input and drawing inside the window's ImGui frame.
#pragma once

namespace velmorant {

enum class MenuAction : int { back = 1, previous = 2, next = 3, decrease = 4, increase = 5, accept = 6 };

class HostMenu {
 public:
  virtual ~HostMenu() = default;
  virtual bool is_open() const = 0;
  virtual void open() = 0;
  virtual void close() = 0;
  virtual bool editing_text() const = 0;
  virtual void input(MenuAction action, bool pressed, bool repeat) = 0;
  // Draws the open menu into the current ImGui frame.
  virtual void draw_imgui() = 0;
  // Whether the menu, closed, still draws its status window.
  virtual bool shows_status() const = 0;
};

// Asks the next input poll to open the menu.
void host_request_menu();

}  // namespace velmorant
