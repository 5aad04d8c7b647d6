#pragma once

#include "ipc/operations.hpp"

namespace parlevo::ipc {

// keyring.get / keyring.set / keyring.delete
void addKeyringOperations(OperationTable& table);

// http.request
void addHttpOperations(OperationTable& table);

} // namespace parlevo::ipc
