// Renders another route's page in place of this one, at this URL.
export default function Elsewhere() {
  throw Response.render("/blog/moved?from=elsewhere");
}
