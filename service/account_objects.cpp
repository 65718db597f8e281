/*
 * Gives each account its own transport, stopped before it is destroyed.
 */
#include "service/account_objects.h"

QuorvaultAccount::QuorvaultAccount() : transport(std::make_unique<CAsyncWinHttp>()) {}

QuorvaultAccount::~QuorvaultAccount() {
  transport->StopRequest();
  transport.reset();
}
