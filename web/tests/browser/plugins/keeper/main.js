// Keeper: runs in the background; counts its loads so that tests can see a
// frame that was kept rather than started again.
window.tobri.loadedAt = Date.now();
(async () => {
  await window.tobri.whenConnected();
  await window.tobri.call("ready");
  document.getElementById("time").textContent = "kept";
  document.getElementById("tasks").textContent = "running in the background";
})();
