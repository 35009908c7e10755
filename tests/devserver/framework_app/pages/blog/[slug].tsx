export default function Post({ params }) {
  return <article id="post">Post {params.slug}</article>;
}
