/*
 * Makes assign raise through logError unless a subclass overrides it.
 */
#include "library/Kopersist.h"

namespace ko {

void TPersist::assign(TPersist&) { logError("TPersist::assign -> not defined"); }

} // namespace ko
