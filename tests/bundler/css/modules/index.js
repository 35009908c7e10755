import "./a.css";
import styles from "./btn.module.css";
import logo from "./logo.png";
console.log(styles.primary, styles.base, logo);
