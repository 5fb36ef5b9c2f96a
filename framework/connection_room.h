// Making room on a small HTTP server that holds its connections in a list,
// oldest first: the headless backend's server and the agents' local server
// share this one rule. Called only on the server's own thread, which alone
// touches the list.
#pragma once

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>

namespace tobri::fw {

// Closes the oldest connection that waits for a request and for which
// `pick` holds, and takes it off `connections`, with `open_count` set to
// what is left; its pending read then ends with operation_aborted. False when
// there is none. `Connection` has a `stream` with close(), and the flags
// `waiting_for_request` and `listed` (still in the list).
template <class Connection, class Pick>
bool close_oldest_waiting_if(std::list<std::shared_ptr<Connection>>& connections, std::atomic<std::size_t>& open_count,
                             Pick pick) {
  for (auto it = connections.begin(); it != connections.end(); ++it) {
    if (!(*it)->waiting_for_request || !pick(**it)) continue;
    (*it)->listed = false;
    (*it)->stream.close();
    connections.erase(it);
    open_count.store(connections.size());
    return true;
  }
  return false;
}

// Closes the oldest connection that waits for a request, as above. False
// when every connection is busy.
template <class Connection>
bool close_oldest_waiting(std::list<std::shared_ptr<Connection>>& connections, std::atomic<std::size_t>& open_count) {
  return close_oldest_waiting_if(connections, open_count, [](const Connection&) { return true; });
}

}  // namespace tobri::fw
