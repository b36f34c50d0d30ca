// Start-up's audio step as the desktop program takes it: build the controller, manage it
// when there is one, say so on standard error when there is none, and go on.
#include <iostream>

#include "audio/audio_state.h"
#include "framework/testing/testing_app.h"

int main() {
  auto app = quillo::framework::testing::TestingApp::create();
  if (auto state = quillo::audio::init_audio_state(app)) {
    app->state().manage(state);
  } else {
    std::cerr << "Failed to initialize audio state" << std::endl;
  }
  std::cout << "setup went on" << std::endl;
  return 0;
}
