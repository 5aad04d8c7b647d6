#pragma once

#include "bridge/registry.hpp"
#include "ports/keyring.hpp"
#include "ports/task_runner.hpp"

namespace parlevo::services {

// keyring.get / keyring.set / keyring.delete, answered from a worker, one at a
// time in the order they were sent.
void addCredentialOperations(bridge::Registry& registry, ports::Keyring& keyring, ports::TaskRunner& tasks);

} // namespace parlevo::services
