#pragma once

namespace qvtest
{
// Delivers the messages waiting on the message thread's queue (asynchronous
// clicks, modal callbacks, menu results), for up to timeoutMs when more keep
// arriving. Plug-ins may not run modal loops, so the tests pump by hand.
void dispatchPendingMessages (int timeoutMs = 50);
} // namespace qvtest
