#include "answer.h"

#include <algorithm>

#include "connection_socket.h"

namespace qrv_service {

namespace {

// A hang ends when the client leaves or the service stops; this only bounds a forgotten one.
constexpr std::chrono::seconds kHangBound{120};
constexpr std::size_t kChunks = 4;

// Answers are JSON objects, so the padding goes in as one more member before the closing brace
// and the body stays valid JSON.
std::string Padded(std::string body, std::size_t size) {
  const std::string opening = ",\"padding\":\"";
  const std::size_t fixed = body.size() + opening.size() + 1;
  if (size <= fixed || body.empty() || body.back() != '}') return body;
  body.insert(body.size() - 1, opening + std::string(size - fixed, 'x') + "\"");
  return body;
}

Answer Reshaped(Answer answer, const Fault& fault) {
  if (fault.redirect) answer.status = 302;
  if (fault.status) answer.status = *fault.status;
  if (fault.contentType) answer.contentType = *fault.contentType;
  if (fault.body) {
    answer.body = *fault.body;
  } else if (fault.emptyBody) {
    answer.body.clear();
  } else if (fault.largeBodyBytes > 0) {
    answer.body = Padded(std::move(answer.body), fault.largeBodyBytes);
  }
  return answer;
}

void SendChunked(httplib::Response& response, const Answer& answer) {
  response.set_chunked_content_provider(
      answer.contentType, [body = answer.body](std::size_t, httplib::DataSink& sink) {
        const std::size_t step = std::max<std::size_t>(1, (body.size() + kChunks - 1) / kChunks);
        for (std::size_t at = 0; at < body.size(); at += step) {
          if (!sink.write(body.data() + at, std::min(step, body.size() - at))) return false;
        }
        sink.done();
        return true;
      });
}

// Headers with the full Content-Length go out before the provider runs; returning false from it
// makes cpp-httplib close the connection with the body unfinished.
void SendHeadersThenHang(httplib::Response& response, const Answer& answer, int connection,
                         const StopSignal& stop) {
  response.set_content_provider(
      answer.body.size(), answer.contentType,
      [&stop, connection](std::size_t, std::size_t, httplib::DataSink&) {
        stop.Wait(kHangBound, connection);
        return false;
      });
}

// One byte, then a pause, and again: every byte comes well within any time-out that each byte
// starts afresh, yet the whole answer takes as long as the body is bytes.
void SendTrickled(httplib::Response& response, const Answer& answer, int trickleMs,
                  int connection, const StopSignal& stop) {
  response.set_content_provider(
      answer.body.size(), answer.contentType,
      [body = answer.body, trickleMs, connection, &stop](std::size_t offset, std::size_t,
                                                         httplib::DataSink& sink) {
        if (!sink.write(body.data() + offset, 1)) return false;
        return stop.Wait(std::chrono::milliseconds(trickleMs), connection) ==
               StopSignal::WaitEnd::TimedOut;
      });
}

void SendHalfBodyThenCut(httplib::Response& response, const Answer& answer) {
  response.set_content_provider(
      answer.body.size(), answer.contentType,
      [body = answer.body](std::size_t, std::size_t, httplib::DataSink& sink) {
        sink.write(body.data(), body.size() / 2);
        return false;
      });
}

}  // namespace

void SendAnswer(const httplib::Request& request, httplib::Response& response, Answer answer,
                const std::optional<Fault>& fault, const StopSignal& stop) {
  if (!fault) {
    response.status = answer.status;
    response.set_content(answer.body, answer.contentType);
    return;
  }
  if (fault->delayMs > 0) stop.Wait(std::chrono::milliseconds(fault->delayMs));
  const bool watchesSocket = fault->hang != Fault::Hang::None ||
                             fault->cut == Fault::Cut::BeforeAnswer || fault->trickleMs > 0;
  const int connection = watchesSocket ? FindConnectionSocket(request) : -1;
  if (fault->hang == Fault::Hang::BeforeHeaders) {
    stop.Wait(kHangBound, connection);
    CutConnection(connection);
    return;
  }
  if (fault->cut == Fault::Cut::BeforeAnswer) {
    CutConnection(connection);
    return;
  }
  const Answer shaped = Reshaped(std::move(answer), *fault);
  response.status = shaped.status;
  if (fault->redirect) response.set_header("Location", *fault->redirect);
  if (fault->hang == Fault::Hang::AfterHeaders) {
    SendHeadersThenHang(response, shaped, connection, stop);
  } else if (fault->trickleMs > 0) {
    SendTrickled(response, shaped, fault->trickleMs, connection, stop);
  } else if (fault->cut == Fault::Cut::MidBody) {
    SendHalfBodyThenCut(response, shaped);
  } else if (fault->chunked) {
    SendChunked(response, shaped);
  } else {
    response.set_content(shaped.body, shaped.contentType);
  }
}

}  // namespace qrv_service
