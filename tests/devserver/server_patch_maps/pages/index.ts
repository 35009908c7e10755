interface Shown { label: string }

export function text(): string {
  const shown: Shown = { label: "index" };
  if (shown.label.length > 0)
    throw new Error("page failed: " + shown.label);
  return shown.label;
}
