-- A small sample database for the sandbox server.
create database if not exists shop character set utf8mb4 collate utf8mb4_unicode_ci;
use shop;

create table if not exists customers (
  id int unsigned not null auto_increment primary key,
  name varchar(100) not null,
  email varchar(255) not null,
  country char(2) not null default 'DE',
  created_at datetime(3) not null default current_timestamp(3),
  unique key uq_email (email),
  key ix_country (country)
) engine=InnoDB comment='People who buy';

create table if not exists products (
  id int unsigned not null auto_increment primary key,
  sku varchar(32) not null unique,
  title varchar(200) not null,
  price decimal(10,2) not null,
  picture blob null,
  notes text null
) engine=InnoDB;

create table if not exists orders (
  id bigint unsigned not null auto_increment primary key,
  customer_id int unsigned not null,
  ordered_at timestamp not null default current_timestamp,
  status enum('new','paid','shipped','cancelled') not null default 'new',
  total decimal(12,2) not null default 0,
  constraint fk_orders_customer foreign key (customer_id) references customers (id)
    on delete restrict on update cascade
) engine=InnoDB;

create table if not exists order_lines (
  order_id bigint unsigned not null,
  product_id int unsigned not null,
  quantity int not null default 1,
  price decimal(10,2) not null,
  primary key (order_id, product_id),
  constraint fk_lines_order foreign key (order_id) references orders (id) on delete cascade,
  constraint fk_lines_product foreign key (product_id) references products (id)
) engine=InnoDB;

insert ignore into customers (id, name, email, country) values
  (1, 'Ada Lovelace', 'ada@example.org', 'GB'),
  (2, 'Jürgen Groß', 'juergen@example.de', 'DE'),
  (3, 'Zoë Ødegård', 'zoe@example.no', 'NO'),
  (4, '山田 太郎', 'taro@example.jp', 'JP');

insert ignore into products (id, sku, title, price, notes) values
  (1, 'TEA-001', 'Green tea 🍵', 4.50, 'Loose leaves'),
  (2, 'MUG-002', 'Mug "Classic"', 9.90, null),
  (3, 'PEN-003', 'Fountain pen', 24.00, 'Blue ink\nrefillable');

insert ignore into orders (id, customer_id, status, total) values
  (1, 1, 'paid', 14.40), (2, 2, 'new', 24.00), (3, 3, 'shipped', 9.90);

insert ignore into order_lines (order_id, product_id, quantity, price) values
  (1, 1, 1, 4.50), (1, 2, 1, 9.90), (2, 3, 1, 24.00), (3, 2, 1, 9.90);

create or replace view order_totals as
  select o.id, c.name as customer, o.status, sum(l.quantity * l.price) as total
  from orders o join customers c on c.id = o.customer_id
  join order_lines l on l.order_id = o.id
  group by o.id, c.name, o.status;

delimiter $$
create or replace procedure customer_orders(in p_customer int unsigned)
begin
  -- every order of one customer
  select * from orders where customer_id = p_customer order by ordered_at;
end$$

create or replace trigger order_lines_total after insert on order_lines
for each row
begin
  update orders set total = total + new.quantity * new.price where id = new.order_id;
end$$
delimiter ;
