// A streamed page cannot redirect: its headers may be gone by then.
export const streaming = true;

export default function StreamedRedirect() {
  throw Response.redirect("/");
}
