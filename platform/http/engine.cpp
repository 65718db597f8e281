#include "platform/http/engine.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/http/delivery_seam.h"
#include "platform/http/worker.h"

namespace platform::http::detail {
namespace {

struct Engine {
  Engine() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The seam's state is used by the layer's thread, so it must be destroyed after this.
    TouchSeamState();
  }
  ~Engine() {
    retired.clear();
    current.reset();
  }

  std::mutex mutex;
  std::size_t users = 0;
  std::unique_ptr<Worker> current;
  std::vector<std::unique_ptr<Worker>> retired;  // stopped from their own thread, not yet joined
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

}  // namespace

void RetainLayer() {
  Engine& engine = TheEngine();
  std::vector<std::unique_ptr<Worker>> finished;  // joined when this goes, outside the lock
  std::lock_guard lock(engine.mutex);
  for (auto it = engine.retired.begin(); it != engine.retired.end();) {
    if ((*it)->IsThisThread()) {
      ++it;
    } else {
      finished.push_back(std::move(*it));
      it = engine.retired.erase(it);
    }
  }
  if (!engine.current) engine.current = std::make_unique<Worker>();
  ++engine.users;
}

void ReleaseLayer() {
  Engine& engine = TheEngine();
  std::unique_ptr<Worker> stopping;  // joined when this goes, outside the lock
  std::lock_guard lock(engine.mutex);
  if (engine.users == 0 || --engine.users > 0) return;
  if (engine.current->IsThisThread()) {
    engine.current->RequestStop();
    engine.retired.push_back(std::move(engine.current));
    return;
  }
  stopping = std::move(engine.current);
}

bool Post(Task task) {
  Engine& engine = TheEngine();
  std::lock_guard lock(engine.mutex);
  return engine.current && engine.current->Post(std::move(task));
}

}  // namespace platform::http::detail
