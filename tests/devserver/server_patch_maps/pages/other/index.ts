export function text(): string {
  return "other";
}
