#pragma once

#include <functional>

namespace platform::http::detail {

class Worker;
using Task = std::function<void(Worker&)>;

// The layer's thread runs while any handle is open: the first open starts it and the last close
// stops and joins it. A last close on the layer's thread itself cannot join that thread; the
// next start, or process exit, does.
void RetainLayer();
void ReleaseLayer();

// Queues work for the layer's thread. Only while a handle is open (the layer is retained).
// False when the thread could not be woken for it: the task is queued all the same and runs once
// the thread's longest wait has passed.
bool Post(Task task);

bool OnLayerThread();

}  // namespace platform::http::detail
