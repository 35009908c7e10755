// A node:inspector session profiles a window of a run that --cpu-prof profiles whole. Run with
// --cpu-prof, it prints what the session's profile holds; run with the folder of the written
// profile as its argument, what that file holds.
const fs = require("node:fs");
function spin(ms) {
  const end = Date.now() + ms;
  let x = 0;
  while (Date.now() < end) x += Math.sqrt(x + 1);
  return x;
}
function names(profile) {
  return new Set(profile.nodes.map(node => node.callFrame.functionName));
}
const folder = process.argv[2];
if (folder) {
  const files = fs.readdirSync(folder).filter(name => name.endsWith(".cpuprofile"));
  const profile = JSON.parse(fs.readFileSync(`${folder}/${files[0]}`, "utf8"));
  const window = JSON.parse(fs.readFileSync(`${folder}/window.json`, "utf8"));
  console.log("exit profile files", files.length);
  console.log("exit profile has samples", profile.samples.length > 0, profile.samples.length === profile.timeDeltas.length);
  console.log("exit profile spans the session's window", profile.startTime <= window.startTime, profile.endTime >= window.endTime);
  console.log("exit profile saw spin", names(profile).has("spin"));
} else {
  spin(60);
  const session = new (require("node:inspector").Session)();
  session.connect();
  session.post("Profiler.enable");
  session.post("Profiler.start");
  spin(60);
  session.post("Profiler.stop", (error, { profile }) => {
    console.log("session profile", error, profile.samples.length > 0, profile.samples.length === profile.timeDeltas.length);
    fs.writeFileSync(`${process.env.WINDOW_DIR}/window.json`, JSON.stringify({ startTime: profile.startTime, endTime: profile.endTime }));
  });
  session.post("Profiler.stop", error => console.log("second stop", error.message));
  spin(60);
}
