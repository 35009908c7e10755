// Hands the request to a path that no page has.
export default function Nowhere() {
  throw Response.render("/answers/none/such");
}
