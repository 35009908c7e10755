// Answers the places of its own call sites and stack text, as Error.prepareStackTrace and
// error.stack give them during the server render.
type Site = { getFileName(): string; getLineNumber(): number; getColumnNumber(): number };

export function text(): string {
  const saved = Error.prepareStackTrace;
  Error.prepareStackTrace = (_error: Error, sites: Site[]) =>
    sites.slice(0, 2).map(site => `${site.getFileName()}:${site.getLineNumber()}:${site.getColumnNumber()}`).join(" ");
  let sites: string;
  try {
    sites = String(new Error("sites").stack);
  } finally {
    Error.prepareStackTrace = saved;
  }
  const stack = new Error("stack").stack!.split("\n").slice(1, 3).map(line => line.trim()).join(" ");
  return sites + "\n" + stack;
}
