// Renders the page's text inside its layouts.
type Module = { text(): string; wrap?(inner: string): string };

export async function render(request: Request, meta: { pageModule: Module; layouts: Module[] }) {
  let body = meta.pageModule.text();
  for (const layout of meta.layouts)
    body = layout.wrap!(body);
  return new Response(body);
}
