#include "ipc/service_operations.hpp"

namespace parlevo::ipc {

void addHttpOperations(OperationTable&)
{
}

} // namespace parlevo::ipc
