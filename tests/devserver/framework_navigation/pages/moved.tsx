// Moved for good: a link here shows the about page under its own address.
export default function Moved() {
  throw Response.redirect("/about");
}
