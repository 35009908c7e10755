// The program of `kiv page.html ...`: start the HTML file server; a failure ends the process as an
// uncaught rejection would.
require("internal:html").start();

export default {}
