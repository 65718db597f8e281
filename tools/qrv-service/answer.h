#pragma once

#include <optional>
#include <string>

#include <httplib.h>

#include "fault.h"
#include "stop_signal.h"

namespace qrv_service {

// What a route says when nothing goes wrong.
struct Answer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
};

// Sends the answer through the response, changed and held back as the fault says.
void SendAnswer(const httplib::Request& request, httplib::Response& response, Answer answer,
                const std::optional<Fault>& fault, const StopSignal& stop);

}  // namespace qrv_service
