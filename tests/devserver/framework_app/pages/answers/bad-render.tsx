// Response.render takes a path.
export default function BadRender() {
  throw Response.render(42 as any);
}
