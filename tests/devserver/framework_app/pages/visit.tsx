// Rendered per request with the request itself: it counts visits in a cookie.
export const mode = "ssr";

export default function Visit({ request }) {
  const visits = Number(request.cookies.get("visits") ?? 0) + 1;
  request.cookies.set("visits", String(visits));
  return <p id="visits">visit {visits}</p>;
}
