// qrv-service: a small Quorvault service on loopback for the demo and the tests.
#include <httplib.h>

#include <atomic>
#include <future>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "accounts.h"
#include "connection_socket.h"
#include "control_routes.h"
#include "control_state.h"
#include "help_and_version.h"
#include "options.h"
#include "page_routes.h"
#include "port_file.h"
#include "service_context.h"
#include "signin_route.h"
#include "stop_signal.h"
#include "termination_signals.h"
#include "user_info_route.h"

namespace qrv_service {

namespace {

// Hanging answers each hold a handler thread until the client leaves; enough threads keep the
// service answering while tests leave several requests hanging.
constexpr std::size_t kHandlerThreads = 64;

std::unique_ptr<httplib::Server> MakeServer(const Options& options) {
  if (!options.tls()) return std::make_unique<httplib::Server>();
  auto server =
      std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
  if (!server->is_valid()) {
    throw std::runtime_error("cannot use the certificate " + options.tlsCert + " with the key " +
                             options.tlsKey);
  }
  return server;
}

int Bind(httplib::Server& server, const Options& options) {
  const int port = options.port == 0 ? server.bind_to_any_port(options.host)
                   : server.bind_to_port(options.host, options.port) ? options.port
                                                                     : -1;
  if (port <= 0) {
    throw std::runtime_error("cannot listen on " + options.host + " port " +
                             std::to_string(options.port));
  }
  return port;
}

std::string BaseUrl(const Options& options, int port) {
  const bool ipv6 = options.host.find(':') != std::string::npos;
  return std::string(options.tls() ? "https" : "http") + "://" +
         (ipv6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(port);
}

int Run(const Options& options) {
  const TerminationSignals signals;
  const AccountBook accounts = LoadAccounts(options.accountsFile);
  ControlState control;
  StopSignal stop;
  const std::unique_ptr<httplib::Server> server = MakeServer(options);
  // cpp-httplib takes ownership of the queue it is handed.
  server->new_task_queue = [] { return new httplib::ThreadPool(kHandlerThreads); };
  int listeningSocket = -1;
  server->set_socket_options([&listeningSocket](int socket) {
    SetListeningSocketOptions(socket);
    listeningSocket = socket;  // the last one made is the one bound
  });
  // Headers and body go out in two writes; without this the body waits for the client's
  // delayed acknowledgement.
  server->set_tcp_nodelay(true);
  server->set_keep_alive_max_count(static_cast<std::size_t>(options.answersPerConnection));
  const ServiceContext context{accounts, control, stop};
  AddUserInfoRoute(*server, context);
  AddPageRoutes(*server, context, options.tls());
  AddSignInRoute(*server, context);
  AddControlRoutes(*server, context);

  const int port = Bind(*server, options);
  if (!WidenListenBacklog(listeningSocket)) throw std::runtime_error("cannot widen the listening queue");
  if (!options.portFile.empty()) WritePortFile(options.portFile, port);
  std::cout << "qrv-service listening on " << BaseUrl(options, port) << std::endl;

  std::atomic<bool> serverEnded = false;
  std::promise<void> ended;
  std::future<void> listening = ended.get_future();
  std::thread listener([&] {
    server->listen_after_bind();
    serverEnded = true;
    ended.set_value();
    signals.Interrupt();
  });
  signals.Wait();
  const bool endedByItself = serverEnded;

  stop.Raise();
  control.Stop();
  // The stop closes the listening socket, so no connection comes after the cut. A stop that
  // comes before the accept loop has started is not seen by it; asking again until the loop
  // ends covers a signal that arrives right after start.
  do {
    server->stop();
    CutConnectionsOnPort(port);
  } while (listening.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready);
  listener.join();
  if (endedByItself) {
    std::cerr << "qrv-service: the server stopped accepting connections\n";
    return 1;
  }
  return 0;
}

}  // namespace

}  // namespace qrv_service

int main(int argc, char** argv) {
  using namespace qrv_service;
  if (const auto answered = AnswerHelpOrVersion(argc, argv, "qrv-service", kUsage)) return *answered;
  Options options;
  try {
    options = ParseOptions({argv + 1, argv + argc});
  } catch (const std::invalid_argument& error) {
    std::cerr << "qrv-service: " << error.what() << '\n' << kUsage;
    return 2;
  }
  try {
    return Run(options);
  } catch (const std::exception& error) {
    std::cerr << "qrv-service: " << error.what() << '\n';
    return 1;
  }
}
