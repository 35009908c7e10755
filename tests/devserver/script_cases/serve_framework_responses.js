// The framework's answers outside a framework render: Response.redirect is the ordinary one,
// Response.render has no route to render, and a React element response is marked but not written.
const redirect = Response.redirect("/a", 301);
console.log(redirect.status, redirect.headers.get("location"));
for (const path of ["/x", 42]) {
  try {
    Response.render(path);
  } catch (error) {
    console.log(`${error.name}: ${error.message}`);
  }
}
const element = { $$typeof: Symbol.for("react.transitional.element"), type: "p", props: {}, key: null };
const response = new Response(element, { status: 201 });
console.log(response.status, JSON.stringify(await response.text()));
