import { BoxGeometry, Matrix4, Mesh, MeshBasicMaterial, Scene, Vector3, MathUtils } from "three";
const scene = new Scene();
const box = new Mesh(new BoxGeometry(2, 2, 2), new MeshBasicMaterial({ color: 0x336699 }));
box.position.set(1, 2, 3);
scene.add(box);
scene.updateMatrixWorld();
const corner = new Vector3(1, 1, 1).applyMatrix4(box.matrixWorld);
const turned = new Vector3(1, 0, 0).applyMatrix4(new Matrix4().makeRotationZ(MathUtils.degToRad(90)));
console.log(scene.children.length, box.geometry.attributes.position.count, corner.toArray().join(), turned.toArray().map((v) => v.toFixed(3)).join(), box.material.color.getHexString());
