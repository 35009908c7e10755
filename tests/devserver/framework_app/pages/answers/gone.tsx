// Answers with an element of its own, a status and a header.
export default function Gone() {
  return new Response(<p id="gone">This page is gone</p>, { status: 410, headers: { "X-Answer": "element" } });
}
