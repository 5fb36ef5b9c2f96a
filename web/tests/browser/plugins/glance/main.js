// Day Glance: asks for today's tasks (the user is asked first), then the
// time from the clock plug-in's service.
const theme = (vars) => {
  for (const [name, value] of Object.entries(vars ?? {})) document.documentElement.style.setProperty(name, value);
};
window.addEventListener("tobri-event", ({ detail }) => {
  if (detail.event === "theme") theme(detail.data);
});
(async () => {
  await window.tobri.whenConnected();
  const ready = await window.tobri.call("ready");
  theme(ready.result?.theme);
  const tasks = await window.tobri.call("tasksList");
  const line = document.getElementById("tasks");
  if (tasks.error) {
    line.textContent = tasks.error.message;
  } else {
    const left = (Array.isArray(tasks.result) ? tasks.result : []).filter((t) => !t.done).length;
    line.textContent = left === 1 ? "1 task left today" : `${left} tasks left today`;
  }
  const time = await window.tobri.call("serviceCall", { service: "dev.test.clock/time@1", name: "now", args: { from: "glance" } });
  document.getElementById("time").textContent = time.error ? "no clock" : time.result.time;
  document.body.dataset.done = "true";
})();
