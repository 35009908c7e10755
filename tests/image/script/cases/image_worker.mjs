// Used by workers.js: resizes what it is sent, or leaves jobs running and exits.
self.onmessage = async ({ data }) => {
  if (data.exitWithJobs) {
    for (let i = 0; i < 50; i++)
      new Kiv.Image(data.bytes).resize(9).bytes();
    process.exit(0);
  }
  const bytes = await new Kiv.Image(data.bytes).resize(7).bytes();
  postMessage(await new Kiv.Image(bytes).metadata());
};
