// The test plug-ins' side of the frame bridge: takes the port from the
// handshake, answers pings, keeps the events and matches answers to calls.
// Tests drive it from outside through window.tobri.
(() => {
  let port = null;
  let next = 1;
  const pending = new Map();
  const waiting = [];
  const events = [];
  window.tobri = {
    events,
    /** While true, pings go unanswered. */
    mute: false,
    connected: () => port !== null,
    whenConnected: () => (port ? Promise.resolve() : new Promise((resolve) => waiting.push(resolve))),
    /** Posts a raw message. */
    post: (message) => port.postMessage(message),
    /** Calls a method; answers the whole reply ({id, result} or {id, error}). */
    call(method, params) {
      const id = next++;
      return new Promise((resolve) => {
        pending.set(id, resolve);
        port.postMessage({ id, method, params });
      });
    },
    /** Waits for the answer of a call posted by hand. */
    answerOf: (id) => new Promise((resolve) => pending.set(id, resolve)),
    view: new URLSearchParams(location.search).get("view"),
  };
  window.addEventListener("message", (event) => {
    if (port || !event.data || event.data.type !== "tobri:init" || !event.ports[0]) return;
    port = event.ports[0];
    port.onmessage = ({ data }) => {
      if (typeof data.ping === "number") {
        if (!window.tobri.mute) port.postMessage({ pong: data.ping });
        return;
      }
      if ("event" in data) {
        events.push(data);
        window.dispatchEvent(new CustomEvent("tobri-event", { detail: data }));
        return;
      }
      const resolve = pending.get(data.id);
      pending.delete(data.id);
      resolve?.(data);
    };
    for (const resolve of waiting.splice(0)) resolve();
  });
})();
