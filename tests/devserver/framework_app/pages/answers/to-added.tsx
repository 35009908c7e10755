// Renders in place a page that is added while the server runs.
export default function ToAdded() {
  throw Response.render("/answers/added?from=to-added");
}
