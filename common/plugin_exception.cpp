/*
 * Builds the plug-in's exception, whose message is kept by the std::logic_error base.
 */
#include "common/plugin_exception.h"

PluginException::PluginException(const std::string& kind, const std::string& message)
    : std::logic_error(message), kind_(kind) {}

void RaiseError(const std::string& message) { throw PluginException("error", message); }
