// Child process of the store tests, standing for a second program on the same notes.json.
//   notes_store_helper create <count> <title prefix> [reads]
//                                                        creates notes one by one, then reads the
//                                                        list that many times
//   notes_store_helper print-id                          prints one new id
// With QUILLO_NOTES_TEST_PAUSE_BEFORE_REPLACE set to a path, every write creates that file once
// its new content is on disk and then waits forever before the rename, to be killed there.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "notes_file/file_system.h"
#include "notes_file/ids.h"
#include "notes_file/notes_file.h"
#include "notes_file/store.h"

using namespace quillo::notes_file;

int main(int argc, char** argv) {
  if (const char* marker = std::getenv("QUILLO_NOTES_TEST_PAUSE_BEFORE_REPLACE")) {
    std::string path = marker;
    os::set_before_replace_hook([path] {
      std::ofstream(path) << "paused";
      while (true) ::pause();
    });
  }
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "print-id") {
    std::printf("%s\n", new_note_id().c_str());
    return 0;
  }
  if (command == "create" && (argc == 4 || argc == 5)) {
    int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
      auto created = create_note_record({std::string(argv[3]) + "-" + std::to_string(i), "body", {}, {}, {}});
      if (!created) {
        std::fprintf(stderr, "%s\n", created.error().c_str());
        return 1;
      }
    }
    for (int read = 0, reads = argc == 5 ? std::atoi(argv[4]) : 0; read < reads; ++read) {
      auto loaded = load_notes_file();
      if (!loaded || loaded.value()->size() < static_cast<std::size_t>(count)) {
        std::fprintf(stderr, "%s\n", loaded ? "notes missing after the write" : loaded.error().c_str());
        return 1;
      }
    }
    return 0;
  }
  std::fprintf(stderr, "usage: notes_store_helper create <count> <prefix> [reads] | print-id\n");
  return 2;
}
