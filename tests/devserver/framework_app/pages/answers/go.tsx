// Sends the browser to another page before anything is rendered.
export default function Go() {
  throw Response.redirect("/blog/hello", 307);
}
