#include "ipc/service_operations.hpp"

namespace parlevo::ipc {

void addKeyringOperations(OperationTable&)
{
}

} // namespace parlevo::ipc
