#include "model/AppModel.h"

namespace brimvale {

// The services that face the operating system (idle-sleep prevention, the batch-finished notification,
// ejecting finished sources). The batch code calls each at its one place; until a service exists its
// call does nothing.

void AppModel::updateCopySleepAssertion() {}

void AppModel::postBatchFinishedNotification(const std::string& /*message*/) {}

void AppModel::ejectNextCompletedSourceIfNeeded() {}

void AppModel::ejectSourceAfterCopyIfAllowed(BatchJob& /*job*/) {}

} // namespace brimvale
