console.log((await import("data:text/javascript,0", { with: { type: "json" } })).default);
