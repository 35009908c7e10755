export default function BlogLayout({ children }) {
  return <div id="blog"><nav id="blog-nav">Blog</nav>{children}</div>;
}
