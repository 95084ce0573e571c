// vexilor-call: one dispatch call from the command line, for tests, benchmarks and by hand.
//
//   vexilor-call [--db FILE [--save]] OPERATION < arguments.json
//   vexilor-call --list
//
// The JSON arguments come on standard input (nothing at all stands for {}). The call runs on a fresh
// database (migrated, seeded, with its default account, as the page opens one) or on the image in
// FILE, which --save writes back after the call. The answer (the result, or the error object) goes
// to standard output and the call's log lines to standard error; the exit code is 1 on an error.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "api/engine.h"

namespace {

int usage() {
  std::cerr << "usage: vexilor-call [--db FILE [--save]] OPERATION < arguments.json\n"
               "       vexilor-call --list\n";
  return 2;
}

void printLogs(const vexilor::Json& envelope) {
  for (const auto& line : envelope.value("logs", vexilor::Json::array())) {
    std::cerr << line.value("level", "log") << ": " << line.value("message", "");
    if (line.contains("detail"))
      std::cerr << " " << line["detail"].dump(-1, ' ', false, vexilor::Json::error_handler_t::replace);
    std::cerr << "\n";
  }
}

// Runs one step of opening; answers false (after printing the error and its log) when it failed.
bool step(vexilor::Engine& engine, const char* operation, const vexilor::Json& args) {
  vexilor::Json envelope = engine.call(operation, args);
  if (!envelope.contains("error")) return true;
  printLogs(envelope);
  std::cout << envelope["error"].dump(-1, ' ', false, vexilor::Json::error_handler_t::replace) << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dbPath;
  std::string operation;
  bool save = false;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--list") {
      list = true;
    } else if (arg == "--save") {
      save = true;
    } else if (arg == "--db") {
      if (++i >= argc) return usage();
      dbPath = argv[i];
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else if (operation.empty()) {
      operation = arg;
    } else {
      return usage();
    }
  }
  vexilor::Engine engine;
  if (list) {
    for (const std::string& name : engine.registry().names()) std::cout << name << "\n";
    return 0;
  }
  if (operation.empty() || (save && dbPath.empty())) return usage();

  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  bool blank = input.find_first_not_of(" \t\r\n") == std::string::npos;
  vexilor::Json args = blank ? vexilor::Json::object() : vexilor::Json::parse(input, nullptr, false);
  if (args.is_discarded()) {
    std::cout << R"({"code":"invalid_argument","message":"Arguments are not valid JSON","fields":{}})"
              << "\n";
    return 1;
  }

  std::vector<std::uint8_t> image;
  if (!dbPath.empty()) {
    std::ifstream file(dbPath, std::ios::binary);
    if (!file) {
      std::cerr << "vexilor-call: cannot read " << dbPath << "\n";
      return 1;
    }
    image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  vexilor::Json opened = engine.open(image.empty() ? nullptr : image.data(), image.size());
  if (opened.contains("error")) {
    printLogs(opened);
    std::cout << opened["error"].dump(-1, ' ', false, vexilor::Json::error_handler_t::replace) << "\n";
    return 1;
  }
  const vexilor::Json now = {{"now", 0}};
  if (!step(engine, "db.migrate", vexilor::Json::object())) return 1;
  if (dbPath.empty() && (!step(engine, "db.seedAssets", now) || !step(engine, "db.ensureDefaultAccount", now)))
    return 1;

  vexilor::Json envelope = engine.call(operation, args);
  printLogs(envelope);
  bool failed = envelope.contains("error");
  std::cout
      << (failed ? envelope["error"] : envelope["result"]).dump(-1, ' ', false, vexilor::Json::error_handler_t::replace)
      << "\n";
  if (failed) return 1;

  if (save) {
    std::vector<std::uint8_t> out;
    vexilor::Json exported = engine.exportImage(out);
    if (exported.contains("error")) {
      std::cerr << "vexilor-call: " << exported["error"].value("message", "export failed") << "\n";
      return 1;
    }
    // Written beside the file first, so a failed write never leaves half an image behind.
    std::string temporary = dbPath + ".tmp";
    {
      std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
      if (!file.flush()) {
        std::cerr << "vexilor-call: cannot write " << temporary << "\n";
        return 1;
      }
    }
    if (std::rename(temporary.c_str(), dbPath.c_str()) != 0) {
      std::cerr << "vexilor-call: cannot replace " << dbPath << "\n";
      return 1;
    }
  }
  return 0;
}
