import "./home.css";

export default function Home() {
  return <h1 id="title">Home</h1>;
}
