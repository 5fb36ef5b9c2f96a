// Test Clock: answers its service "time@1" from its hidden service frame; the
// time is fixed so that tests and pictures stay the same.
window.addEventListener("tobri-event", ({ detail }) => {
  if (detail.event !== "serviceRequest") return;
  const { id, method, caller } = detail.data;
  if (method === "now") void window.tobri.call("serviceReply", { id, value: { time: "09:41", caller } });
  else void window.tobri.call("serviceReply", { id, error: { message: `no method ${method}` } });
});
(async () => {
  await window.tobri.whenConnected();
  await window.tobri.call("ready");
  document.getElementById("time").textContent = "09:41";
  document.getElementById("tasks").textContent = window.tobri.view === "service" ? "serving" : "Test Clock";
})();
