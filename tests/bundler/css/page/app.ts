const n: number = 2;
document.title = "n" + n;
